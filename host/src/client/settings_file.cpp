/*
 * Reads and rewrites the settings JSON on disk. Both directions start in read_object, which checks
 * the holding folder, loads the text and parses it; a missing file comes back as an empty object,
 * so a first save takes the same path as a later one. The reader then picks out members by kind,
 * while the two update functions change only their own members and hand the whole text to
 * replace_file. They share one mutex, held from the read to the rename.
 */
#include "client/settings_file.hpp"

#include <cerrno>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

namespace kestrova::client {
namespace {

namespace json = boost::json;

// Owner of an open file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, for the error a close can report.
  int close() {
    // fd_ is cleared before the close so that the destructor cannot close the same number again,
    // even when this close fails; by then it may belong to another file.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

std::string error_text(int error) { return std::generic_category().message(error); }

// The whole file, or the errno that stopped reading it (ENOENT for a missing
// file, EISDIR when a directory sits at the path).
Expected<std::string, int> read_file(const std::string& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Unexpected(errno);
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Unexpected(errno);
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Cuts at the last slash without touching the disk: "/a/b.json" gives "/a", "/b.json" gives "/"
// (the slash is kept, or the result would be empty), and a bare "b.json" gives ".".
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// What is wrong with the folder that holds the settings, or nothing; a
// missing folder is none of its business.
std::optional<std::string> folder_fault(const std::string& folder) {
  struct stat info {};
  // lstat looks at the path itself; stat would follow a link and report its target, and the link
  // test below could never hold.
  if (::lstat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return "cannot read it: " + error_text(errno);
  }
  if (S_ISLNK(info.st_mode)) return std::string("it is a symbolic link; keep the settings in a real folder");
  if (!S_ISDIR(info.st_mode)) return std::string("it is not a folder");
  if (info.st_uid != ::geteuid()) return "it belongs to another user (uid " + std::to_string(info.st_uid) + ")";
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::string("other users can write to it; make it private with chmod 700");
  return std::nullopt;
}

Expected<void> check_folder(const std::string& path) {
  const std::string folder = folder_of(path);
  if (auto fault = folder_fault(folder)) return Unexpected("settings folder " + folder + ": " + *fault);
  return {};
}

// The file's object; an empty one when there is no file.
Expected<json::object> read_object(const std::string& path) {
  if (auto checked = check_folder(path); !checked) return Unexpected(std::move(checked).error());
  auto text = read_file(path);
  if (!text) {
    if (text.error() == ENOENT) return json::object();
    return Unexpected("settings file " + path + ": cannot read: " + error_text(text.error()));
  }
  boost::system::error_code ec;
  // This overload reports malformed text through `ec` instead of throwing; the message made from
  // it names the kind of fault and quotes none of the text, which may hold the key.
  json::value document = json::parse(*text, ec);
  if (ec) return Unexpected("settings file " + path + ": not valid JSON (" + ec.message() + ")");
  auto* object = document.if_object();
  if (!object) return Unexpected("settings file " + path + ": must hold a JSON object");
  return std::move(*object);
}

// An optional text member; a member of any other kind is a fault of the file.
Expected<std::optional<std::string>> text_member(const json::object& object, std::string_view key) {
  const auto* v = object.if_contains(key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return Unexpected("member \"" + std::string(key) + "\" must be a string");
  return std::optional<std::string>(v->get_string());
}

// "trusted_certificates": entries that are not objects with string members
// "sha256" and "pem" are a fault of the file.
Expected<TrustedCertificates> trusted_member(const json::object& object) {
  TrustedCertificates trusted;
  const auto* member = object.if_contains("trusted_certificates");
  if (!member) return trusted;
  const auto fault = [] {
    return Unexpected(std::string(R"(member "trusted_certificates" must map "host:port" to {"sha256", "pem"})"));
  };
  if (!member->is_object()) return fault();
  for (const auto& [address, entry] : member->get_object()) {
    const auto* fields = entry.if_object();
    // `fields` is null for an entry that is no object, which leaves both pointers null, so the one
    // test below also covers that case. A single bad entry fails the whole map.
    const auto* sha256 = fields ? fields->if_contains("sha256") : nullptr;
    const auto* pem = fields ? fields->if_contains("pem") : nullptr;
    if (!sha256 || !sha256->is_string() || !pem || !pem->is_string()) return fault();
    trusted.emplace(address, TrustedCertificate{std::string(sha256->get_string()), std::string(pem->get_string())});
  }
  return trusted;
}

// write may take only part of the text: with 10 bytes given and 4 taken, remove_prefix leaves the
// last 6 for the next turn. Empty text succeeds at once.
Expected<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Unexpected(error_text(errno));
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The folder and any missing parents, private to the user like the file.
Expected<void> make_folder(const std::string& folder) {
  // Starts at 1 so that a leading slash is not taken as a folder of its own. For "/a/b" the cuts
  // fall at 2 and 4, making "/a" and then "/a/b", parents first as mkdir needs.
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return Unexpected("cannot make the folder " + part + ": " + error_text(errno));
  }
  return {};
}

// `text` in place of the file at `path`, through a synced temporary file in
// the same folder and a rename.
Expected<void> replace_file(const std::string& path, std::string_view text) {
  const std::string folder = folder_of(path);
  if (auto made = make_folder(folder); !made) return made;
  // Beside the target because rename cannot cross file systems. mkostemp overwrites the X's in
  // place, so from then on `temporary` is the real name that the rename or the unlink needs.
  std::string temporary = path + ".XXXXXX";
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return Unexpected("cannot create a file in " + folder + ": " + error_text(errno));
  // The caller passes errno by value, taken before the unlink here can change it.
  const auto fail = [&](const std::string& what, int error) {
    ::unlink(temporary.c_str());
    return Unexpected(what + ": " + error_text(error));
  };
  if (::fchmod(fd.get(), 0600) != 0) return fail("cannot set the file's mode", errno);
  if (auto written = write_all(fd.get(), text); !written) {
    ::unlink(temporary.c_str());
    return Unexpected("cannot write " + temporary + ": " + written.error());
  }
  // The data must reach the disk before the rename: otherwise a crash could leave the new name on
  // an empty or partial file. The close is tested as well, because some file systems report a
  // write fault only there.
  if (::fsync(fd.get()) != 0) return fail("cannot write " + temporary, errno);
  if (fd.close() != 0) return fail("cannot write " + temporary, errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("cannot replace " + path, errno);
  // The rename itself lasts once the folder is synced.
  const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new file is already in place, so a folder that cannot be opened or synced does not turn
  // the save into an error.
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

// Each change reads the file and writes it back whole: two at once would each
// write what they read, and the first one's change would be lost.
std::mutex one_change_at_a_time;

}  // namespace

Expected<SettingsFileValues> read_settings_file(const std::string& path) {
  auto object = read_object(path);
  if (!object) return Unexpected(std::move(object).error());
  SettingsFileValues values;
  auto url = text_member(*object, values.url_member);
  // The alias is tried only when "server_url" is absent; an empty string still counts as present.
  // url_member moves with the lookup, so it reads "base_url" when neither is there.
  if (url && !*url) url = text_member(*object, values.url_member = "base_url");
  if (!url) return Unexpected("settings file " + path + ": " + url.error());
  auto key = text_member(*object, "api_key");
  if (!key) return Unexpected("settings file " + path + ": " + key.error());
  auto trusted = trusted_member(*object);
  if (!trusted) return Unexpected("settings file " + path + ": " + trusted.error());
  values.server_url = std::move(*url);
  values.api_key = std::move(*key);
  values.trusted_certificates = std::move(*trusted);
  if (const auto* theme = object->if_contains("theme"); theme && theme->is_string())
    values.theme = std::string(theme->get_string());
  struct stat info {};
  values.readable_by_others = ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
  return values;
}

Expected<void> update_settings_file(const std::string& path, const SettingsFileChange& change) {
  if (path.empty()) return Unexpected(std::string("no settings folder: neither XDG_CONFIG_HOME nor HOME is set"));
  const std::scoped_lock lock(one_change_at_a_time);
  auto object = read_object(path);
  if (!object) return Unexpected(std::move(object).error());
  if (change.server_url) {
    object->erase("base_url");
    (*object)["server_url"] = *change.server_url;
  }
  if (change.remove_api_key) object->erase("api_key");
  if (change.trust || change.forget) {
    auto* kept = object->if_contains("trusted_certificates");
    // read_object checks no members, so this one may be missing or of another kind; either way an
    // empty object takes its place and a wrong value is lost.
    if (!kept || !kept->is_object()) kept = &((*object)["trusted_certificates"] = json::object());
    auto& trusted = kept->get_object();
    // Forget comes before trust: when both name one address, the newly trusted certificate is what
    // remains.
    if (change.forget) trusted.erase(*change.forget);
    if (change.trust)
      trusted[change.trust->first] =
          json::object{{"sha256", change.trust->second.sha256}, {"pem", change.trust->second.pem}};
  }
  auto replaced = replace_file(path, json::serialize(*object) + "\n");
  if (!replaced) return Unexpected("settings file " + path + ": " + replaced.error());
  return {};
}

// Differs from update_settings_file only in the member it sets; the shared lock keeps a theme
// picked during an address or certificate change from overwriting that change.
Expected<void> update_settings_theme(const std::string& path, std::string_view theme) {
  if (path.empty()) return Unexpected(std::string("no settings folder: neither XDG_CONFIG_HOME nor HOME is set"));
  const std::scoped_lock lock(one_change_at_a_time);
  auto object = read_object(path);
  if (!object) return Unexpected(std::move(object).error());
  (*object)["theme"] = theme;
  auto replaced = replace_file(path, json::serialize(*object) + "\n");
  if (!replaced) return Unexpected("settings file " + path + ": " + replaced.error());
  return {};
}

}  // namespace kestrova::client

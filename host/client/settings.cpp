#include "client/settings.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>

namespace kestrova::client {
namespace {

namespace json = boost::json;

// An empty variable counts as unset, so `KESTROVA_API_KEY= kestrova-studio`
// does not wipe a key from the file by accident.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::string settings_path() {
  if (auto xdg = env("XDG_CONFIG_HOME")) return *xdg + "/kestrova-studio/settings.json";
  if (auto home = env("HOME")) return *home + "/.config/kestrova-studio/settings.json";
  return {};
}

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

 private:
  int fd_;
};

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

std::string strip_trailing_slash(std::string url) {
  if (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Whether a server address is one the client can call: a plain http:// URL
// with a host and, when it names a port, a port number. Caught here, a wrong
// address ends start-up with one line instead of failing every command later.
bool usable_server_url(std::string_view text) {
  const auto url = boost::urls::parse_uri(text);
  if (!url || url->scheme_id() != boost::urls::scheme::http || url->host_address().empty()) return false;
  if (!url->has_port()) return true;
  const auto port = url->port();
  unsigned long number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  return ec == std::errc() && end == port.data() + port.size() && number <= 65535;
}

constexpr const char* url_fault = "is not an http:// URL with a host (for example http://127.0.0.1:3002)";

// An optional text member; a member of any other kind is a fault of the file.
// The message names the member, never its value, since one of them is the key.
Expected<std::optional<std::string>> text_member(const json::object& object, std::string_view key) {
  const auto* v = object.if_contains(key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return Unexpected("member \"" + std::string(key) + "\" must be a string");
  return std::optional<std::string>(v->get_string());
}

// The file is a JSON object with the optional string members "server_url"
// (alias "base_url") and "api_key"; other members are ignored.
Expected<void> apply_file(const std::string& path, ServerSettings& settings) {
  auto text = read_file(path);
  if (!text) {
    if (text.error() == ENOENT) return {};
    return Unexpected("settings file " + path + ": cannot read: " + std::generic_category().message(text.error()));
  }

  boost::system::error_code ec;
  json::value document = json::parse(*text, ec);
  if (ec) return Unexpected("settings file " + path + ": not valid JSON (" + ec.message() + ")");
  const auto* object = document.if_object();
  if (!object) return Unexpected("settings file " + path + ": must hold a JSON object");

  std::string_view url_member = "server_url";
  auto url = text_member(*object, url_member);
  if (url && !*url) url = text_member(*object, url_member = "base_url");
  if (!url) return Unexpected("settings file " + path + ": " + url.error());
  auto key = text_member(*object, "api_key");
  if (!key) return Unexpected("settings file " + path + ": " + key.error());
  if (*url && !usable_server_url(**url))
    return Unexpected("settings file " + path + ": member \"" + std::string(url_member) + "\" " + url_fault);
  if (*url) settings.base_url = **url;
  if (*key) settings.api_key = **key;
  return {};
}

ServerSettings installed;

}  // namespace

Expected<ServerSettings> load_server_settings() {
  ServerSettings settings;
  // A directory at the path fails to read like any unreadable file.
  if (auto path = settings_path(); !path.empty()) {
    if (auto applied = apply_file(path, settings); !applied) return Unexpected(std::move(applied).error());
  }
  if (auto url = env("KESTROVA_SERVER_URL")) {
    if (!usable_server_url(*url)) return Unexpected(std::string("KESTROVA_SERVER_URL ") + url_fault);
    settings.base_url = *url;
  }
  if (auto key = env("KESTROVA_API_KEY")) settings.api_key = *key;
  settings.base_url = strip_trailing_slash(std::move(settings.base_url));
  return settings;
}

// Written once on the main thread before the worker pool exists; the pool's
// threads start after it and only ever read it.
void install_server_settings(ServerSettings settings) { installed = std::move(settings); }

const ServerSettings& server_settings() { return installed; }

}  // namespace kestrova::client

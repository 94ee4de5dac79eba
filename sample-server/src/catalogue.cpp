/*
 * Turns a catalogue directory into an in-memory Catalogue and answers lookups in it.
 * load_catalogue resolves the directory, parses catalogue.json and passes the document to read,
 * which takes each member through a Reader. Reader keeps a fault instead of throwing, so read goes
 * through the whole document and checks for a fault once, at the end, dropping the partly filled
 * catalogue if there is one. The find methods scan the vectors in order and return pointers into
 * them, valid as long as those vectors do not change.
 */
#include "catalogue.hpp"

#include <cctype>
#include <fstream>
#include <sstream>

#include <boost/json/parse.hpp>

namespace kestrova::sample {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Reads the members of catalogue items. The first fault is kept and decides
// the outcome; once there is one, every read yields an empty value.
class Reader {
 public:
  explicit Reader(fs::path root) : root_(std::move(root)) {}

  const std::optional<std::string>& fault() const { return fault_; }

  // An optional member may be absent, but one that is present with another type is still a fault:
  // no "modified_time" gives "", while "modified_time": 5 is refused.
  std::string text(const json::object& o, std::string_view key, bool required = true) {
    const auto* v = o.if_contains(key);
    if (v && v->is_string()) return std::string(v->get_string());
    if (required || v) fail("member \"" + std::string(key) + "\" must be a string");
    return {};
  }

  double number(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (v && v->is_number()) return v->to_number<double>();
    fail("member \"" + std::string(key) + "\" must be a number");
    return 0;
  }

  // A missing array counts as empty, without a fault. The result refers either to the document,
  // which must outlive it, or to the static empty array.
  const json::array& array(const json::object& o, std::string_view key) {
    static const json::array empty;
    const auto* v = o.if_contains(key);
    if (v && v->is_array()) return v->get_array();
    if (v) fail("\"" + std::string(key) + "\" must be an array");
    return empty;
  }

  const json::object& object(const json::value& v, std::string_view where) {
    static const json::object empty;
    if (v.is_object()) return v.get_object();
    fail("every item of \"" + std::string(where) + "\" must be an object");
    return empty;
  }

  // A catalogue path: relative, without "..", and still inside the root once
  // symbolic links are resolved.
  fs::path media_path(const std::string& relative) {
    if (fault_) return {};
    fs::path rel(relative);
    // On Windows "C:clip.mp4" is not absolute yet has a root name, and joining it could discard
    // root_, so both are tested.
    if (rel.empty() || rel.is_absolute() || rel.has_root_name()) {
      fail("media path \"" + relative + "\" must be relative");
      return {};
    }
    for (const auto& part : rel) {
      if (part == "..") {
        fail("media path \"" + relative + "\" must not contain ..");
        return {};
      }
    }
    std::error_code ec;
    // Resolves links in the part of the path that exists and normalises the rest, so a media file
    // that is missing still loads, while a link leading out of the root shows its real target to
    // the check.
    fs::path real = fs::weakly_canonical(root_ / rel, ec);
    if (ec || !inside(root_, real)) {
      fail("media path \"" + relative + "\" leaves the catalogue directory");
      return {};
    }
    return real;
  }

 private:
  // Compares whole components, not characters: /srv/cat2/a.mp4 is not inside /srv/cat, though the
  // string begins the same. The last test allows for a root with a trailing separator, which ends
  // in an empty component.
  static bool inside(const fs::path& root, const fs::path& path) {
    auto r = root.lexically_normal();
    auto p = path.lexically_normal();
    auto [end, _] = std::mismatch(r.begin(), r.end(), p.begin(), p.end());
    return end == r.end() || (end->empty() && std::next(end) == r.end());
  }

  // Later faults are often consequences of the first, such as an empty path after a missing
  // "media", so they must not replace it.
  void fail(std::string text) {
    if (!fault_) fault_ = std::move(text);
  }

  fs::path root_;
  std::optional<std::string> fault_;
};

Expected<Catalogue> read(const fs::path& root, const json::value& document) {
  if (!document.is_object()) return Unexpected("the catalogue must be a JSON object");
  const auto& top = document.get_object();
  Reader in(root);
  Catalogue c;
  c.root = root;
  for (const auto& item : in.array(top, "files")) {
    const auto& o = in.object(item, "files");
    MediaFile f;
    f.uuid = in.text(o, "file_uuid");
    f.name = in.text(o, "file_name");
    f.modified_time = in.text(o, "modified_time", false);
    if (const auto* r = o.if_contains("is_registered")) f.registered = r->is_bool() && r->get_bool();
    f.media = in.media_path(in.text(o, "media"));
    // An empty thumbnail means none; it skips media_path, which refuses empty paths.
    if (auto thumb = in.text(o, "thumbnail", false); !thumb.empty()) f.thumbnail = in.media_path(thumb);
    c.files.push_back(std::move(f));
  }
  for (const auto& item : in.array(top, "identities")) {
    const auto& o = in.object(item, "identities");
    c.identities.push_back({in.text(o, "identity_uuid"), in.text(o, "name")});
  }
  for (auto [key, list] : {std::pair{"faces", &c.faces}, std::pair{"traces", &c.traces}}) {
    for (const auto& item : in.array(top, key)) {
      // Copied because identity_uuid is taken out of it, after being read, and the document is
      // const.
      json::object o = in.object(item, key);
      std::string owner = in.text(o, "identity_uuid");
      o.erase("identity_uuid");
      list->emplace_back(std::move(owner), std::move(o));
    }
  }
  for (const auto& item : in.array(top, "segments")) {
    const auto& o = in.object(item, "segments");
    c.segments.push_back(
        {in.text(o, "file_uuid"), in.number(o, "start_time"), in.number(o, "end_time"), in.text(o, "summary")});
  }
  if (in.fault()) return Unexpected(*in.fault());
  return c;
}

}  // namespace

namespace {

bool is_video_name(std::string_view name) {
  const auto dot = name.rfind('.');
  std::string ext(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
  // The cast matters: std::tolower is undefined for negative char values.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "mp4" || ext == "mov" || ext == "avi" || ext == "mkv" || ext == "webm";
}

}  // namespace

// With a synthetic library the result supplies media alone; its uuid and name are the catalogue's
// own. It is the first file with a thumbnail and of the same kind, video or not, else the first
// with a thumbnail, else null. An unknown uuid gives null in either mode.
const MediaFile* Catalogue::find_file(std::string_view uuid) const {
  if (synthetic) {
    const auto position = synthetic->position_of(uuid);
    if (!position) return nullptr;
    const bool video = is_video_name(synthetic->at(*position).name);
    const MediaFile* any = nullptr;
    for (const auto& f : files) {
      if (f.thumbnail.empty()) continue;
      if (is_video_name(f.name) == video) return &f;
      any = any ? any : &f;
    }
    return any;
  }
  for (const auto& f : files)
    if (f.uuid == uuid) return &f;
  return nullptr;
}

const Identity* Catalogue::find_identity(std::string_view uuid) const {
  for (const auto& i : identities)
    if (i.uuid == uuid) return &i;
  return nullptr;
}

Expected<Catalogue> load_catalogue(const fs::path& dir) {
  std::error_code ec;
  // The root must be canonical, since media_path compares fully resolved paths against it. This
  // fails when the directory does not exist.
  fs::path root = fs::canonical(dir, ec);
  if (ec) return Unexpected("catalogue directory " + dir.string() + ": " + ec.message());
  fs::path file = root / "catalogue.json";
  std::ifstream in(file, std::ios::binary);
  if (!in) return Unexpected("cannot read " + file.string());
  std::ostringstream content;
  content << in.rdbuf();
  boost::system::error_code parse_ec;
  json::value document = json::parse(content.str(), parse_ec);
  if (parse_ec) return Unexpected(file.string() + ": not valid JSON (" + parse_ec.message() + ")");
  auto catalogue = read(root, document);
  if (!catalogue) return Unexpected(file.string() + ": " + catalogue.error());
  return catalogue;
}

std::uint64_t size_on_disk(const fs::path& path) {
  std::error_code ec;
  // On failure file_size returns the largest possible value, so the error code decides.
  auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

}  // namespace kestrova::sample

#include "catalogue.hpp"

#include <fstream>
#include <sstream>

#include <boost/json/parse.hpp>

namespace kestrova::sample {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

struct Fault {
  std::string text;
};

std::string text(const json::object& o, std::string_view key, bool required = true) {
  const auto* v = o.if_contains(key);
  if (v && v->is_string()) return std::string(v->get_string());
  if (required || v) throw Fault{"member \"" + std::string(key) + "\" must be a string"};
  return {};
}

double number(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_number()) throw Fault{"member \"" + std::string(key) + "\" must be a number"};
  return v->to_number<double>();
}

const json::array& array(const json::object& o, std::string_view key) {
  static const json::array empty;
  const auto* v = o.if_contains(key);
  if (!v) return empty;
  if (!v->is_array()) throw Fault{"\"" + std::string(key) + "\" must be an array"};
  return v->get_array();
}

const json::object& object(const json::value& v, std::string_view where) {
  if (!v.is_object()) throw Fault{"every item of \"" + std::string(where) + "\" must be an object"};
  return v.get_object();
}

bool inside(const fs::path& root, const fs::path& path) {
  auto r = root.lexically_normal();
  auto p = path.lexically_normal();
  auto [end, _] = std::mismatch(r.begin(), r.end(), p.begin(), p.end());
  return end == r.end() || (end->empty() && std::next(end) == r.end());
}

// A catalogue path: relative, without "..", and still inside the root once
// symbolic links are resolved.
fs::path media_path(const fs::path& root, const std::string& relative) {
  fs::path rel(relative);
  if (rel.empty() || rel.is_absolute() || rel.has_root_name())
    throw Fault{"media path \"" + relative + "\" must be relative"};
  for (const auto& part : rel)
    if (part == "..") throw Fault{"media path \"" + relative + "\" must not contain .."};
  fs::path full = root / rel;
  std::error_code ec;
  fs::path real = fs::weakly_canonical(full, ec);
  if (ec || !inside(root, real)) throw Fault{"media path \"" + relative + "\" leaves the catalogue directory"};
  return real;
}

Catalogue read(const fs::path& root, const json::value& document) {
  if (!document.is_object()) throw Fault{"the catalogue must be a JSON object"};
  const auto& top = document.get_object();
  Catalogue c;
  c.root = root;
  for (const auto& item : array(top, "files")) {
    const auto& o = object(item, "files");
    MediaFile f;
    f.uuid = text(o, "file_uuid");
    f.name = text(o, "file_name");
    f.modified_time = text(o, "modified_time", false);
    if (const auto* r = o.if_contains("is_registered")) f.registered = r->is_bool() && r->get_bool();
    f.media = media_path(root, text(o, "media"));
    if (auto thumb = text(o, "thumbnail", false); !thumb.empty()) f.thumbnail = media_path(root, thumb);
    c.files.push_back(std::move(f));
  }
  for (const auto& item : array(top, "identities")) {
    const auto& o = object(item, "identities");
    c.identities.push_back({text(o, "identity_uuid"), text(o, "name")});
  }
  for (auto [key, list] : {std::pair{"faces", &c.faces}, std::pair{"traces", &c.traces}}) {
    for (const auto& item : array(top, key)) {
      json::object o = object(item, key);
      std::string owner = text(o, "identity_uuid");
      o.erase("identity_uuid");
      list->emplace_back(std::move(owner), std::move(o));
    }
  }
  for (const auto& item : array(top, "segments")) {
    const auto& o = object(item, "segments");
    c.segments.push_back({text(o, "file_uuid"), number(o, "start_time"), number(o, "end_time"), text(o, "summary")});
  }
  return c;
}

}  // namespace

const MediaFile* Catalogue::find_file(std::string_view uuid) const {
  for (const auto& f : files)
    if (f.uuid == uuid) return &f;
  return nullptr;
}

const Identity* Catalogue::find_identity(std::string_view uuid) const {
  for (const auto& i : identities)
    if (i.uuid == uuid) return &i;
  return nullptr;
}

std::variant<Catalogue, std::string> load_catalogue(const fs::path& dir) {
  std::error_code ec;
  fs::path root = fs::canonical(dir, ec);
  if (ec) return "catalogue directory " + dir.string() + ": " + ec.message();
  fs::path file = root / "catalogue.json";
  std::ifstream in(file, std::ios::binary);
  if (!in) return "cannot read " + file.string();
  std::ostringstream content;
  content << in.rdbuf();
  boost::system::error_code parse_ec;
  json::value document = json::parse(content.str(), parse_ec);
  if (parse_ec) return file.string() + ": not valid JSON (" + parse_ec.message() + ")";
  try {
    return read(root, document);
  } catch (const Fault& fault) {
    return file.string() + ": " + fault.text;
  }
}

std::uint64_t size_on_disk(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

}  // namespace kestrova::sample

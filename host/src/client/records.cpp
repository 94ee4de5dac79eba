#include "client/records.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace kestrova::client {
namespace {

namespace json = boost::json;

// A missing member and a non-object item both read as "no value"; the rules
// below then treat it like any other wrong kind.
const json::value* member(const json::value& item, std::string_view key) {
  const auto* object = item.if_object();
  return object ? object->if_contains(key) : nullptr;
}

// The member's text when it is a string; nothing when it is missing or of
// another kind.
std::optional<std::string> text_member(const json::value& item, std::string_view key) {
  const auto* v = member(item, key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

// The member's value when it is a number; nothing otherwise.
std::optional<double> number_member(const json::value& item, std::string_view key) {
  const auto* v = member(item, key);
  if (!v) return std::nullopt;
  switch (v->kind()) {
    case json::kind::int64:
      return static_cast<double>(v->get_int64());
    case json::kind::uint64:
      return static_cast<double>(v->get_uint64());
    case json::kind::double_:
      return v->get_double();
    default:
      return std::nullopt;
  }
}

std::string text_or_empty(const json::value& item, std::string_view key) {
  return text_member(item, key).value_or(std::string());
}

std::int64_t integer_or_zero(const json::value& item, std::string_view key) {
  const auto* v = member(item, key);
  if (!v) return 0;
  if (v->is_int64()) return v->get_int64();
  // The parser only produces uint64 above INT64_MAX, but a value built in
  // code may hold a small one.
  if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v->get_uint64());
  return 0;
}

double real_or_zero(const json::value& item, std::string_view key) { return number_member(item, key).value_or(0.0); }

bool flag_or_false(const json::value& item, std::string_view key) {
  const auto* v = member(item, key);
  return v && v->is_bool() && v->get_bool();
}

json::value real(double x) { return std::isfinite(x) ? json::value(x) : json::value(nullptr); }

}  // namespace

std::optional<FileInfo> FileInfo::from_server_item(const json::value& item) {
  FileInfo r;
  auto uuid = text_member(item, "file_uuid");
  if (!uuid) return std::nullopt;
  auto name = text_member(item, "file_name");
  if (!name) return std::nullopt;
  r.file_uuid = std::move(*uuid);
  r.file_name = std::move(*name);
  r.file_size = integer_or_zero(item, "file_size");
  r.modified_time = text_or_empty(item, "modified_time");
  r.is_registered = flag_or_false(item, "is_registered");
  return r;
}

std::optional<PersonInfo> PersonInfo::from_server_item(const json::value& item) {
  auto uuid = text_member(item, "identity_uuid");
  if (!uuid) return std::nullopt;
  auto name = text_member(item, "name");
  if (!name) return std::nullopt;
  return PersonInfo{std::move(*uuid), std::move(*name)};
}

std::optional<FaceInfo> FaceInfo::from_server_item(const json::value& item) {
  FaceInfo r;
  r.id = integer_or_zero(item, "id");
  auto uuid = text_member(item, "file_uuid");
  if (!uuid) return std::nullopt;
  r.file_uuid = std::move(*uuid);
  r.frame_number = integer_or_zero(item, "frame_number");
  r.confidence = real_or_zero(item, "confidence");
  return r;
}

std::optional<TraceInfo> TraceInfo::from_server_item(const json::value& item) {
  TraceInfo r;
  // Trace ids are 32-bit on the page's side; keep the low 32 bits as signed.
  r.trace_id = static_cast<std::int32_t>(static_cast<std::uint32_t>(integer_or_zero(item, "trace_id")));
  auto uuid = text_member(item, "file_uuid");
  if (!uuid) return std::nullopt;
  r.file_uuid = std::move(*uuid);
  r.first_sec = real_or_zero(item, "first_sec");
  r.last_sec = real_or_zero(item, "last_sec");
  r.avg_confidence = real_or_zero(item, "avg_confidence");
  r.frame_count = integer_or_zero(item, "frame_count");
  return r;
}

std::optional<SearchResult> SearchResult::from_server_item(const json::value& item) {
  SearchResult r;
  auto uuid = text_member(item, "file_uuid");
  if (!uuid) return std::nullopt;
  auto start = number_member(item, "start_time");
  if (!start) return std::nullopt;
  auto end = number_member(item, "end_time");
  if (!end) return std::nullopt;
  auto summary = text_member(item, "summary");
  if (!summary) return std::nullopt;
  r.file_uuid = std::move(*uuid);
  r.start_time = *start;
  r.end_time = *end;
  r.summary = std::move(*summary);
  r.similarity = real_or_zero(item, "similarity");
  r.file_name = text_member(item, "file_name");
  return r;
}

// boost::json::object keeps insertion order, which is the declaration order here.
json::value to_json(const FileInfo& r) {
  json::object o;
  o["file_uuid"] = r.file_uuid;
  o["file_name"] = r.file_name;
  o["file_size"] = r.file_size;
  o["modified_time"] = r.modified_time;
  o["is_registered"] = r.is_registered;
  return o;
}

json::value to_json(const PersonInfo& r) {
  json::object o;
  o["identity_uuid"] = r.identity_uuid;
  o["name"] = r.name;
  return o;
}

json::value to_json(const FaceInfo& r) {
  json::object o;
  o["id"] = r.id;
  o["file_uuid"] = r.file_uuid;
  o["frame_number"] = r.frame_number;
  o["confidence"] = real(r.confidence);
  return o;
}

json::value to_json(const TraceInfo& r) {
  json::object o;
  o["trace_id"] = r.trace_id;
  o["file_uuid"] = r.file_uuid;
  o["first_sec"] = real(r.first_sec);
  o["last_sec"] = real(r.last_sec);
  o["avg_confidence"] = real(r.avg_confidence);
  o["frame_count"] = r.frame_count;
  return o;
}

json::value to_json(const SearchResult& r) {
  json::object o;
  o["file_uuid"] = r.file_uuid;
  o["start_time"] = real(r.start_time);
  o["end_time"] = real(r.end_time);
  o["summary"] = r.summary;
  o["similarity"] = real(r.similarity);
  o["file_name"] = r.file_name ? json::value(*r.file_name) : json::value(nullptr);
  return o;
}

namespace {

// Writes records as JSON text straight into one string: no JSON value is
// built on the way. Member names are fixed literals; reals are written in
// their shortest form that reads back as the same double.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  Writer& raw(std::string_view text) {
    out_ += text;
    return *this;
  }

  Writer& string(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out_ += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out_.append(s.data() + run, i - run);
      run = i + 1;
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          out_ += "\\u00";
          out_ += hex[c >> 4];
          out_ += hex[c & 15];
      }
    }
    out_.append(s.data() + run, s.size() - run);
    out_ += '"';
    return *this;
  }

  Writer& integer(std::int64_t value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out_.append(buffer, end);
    return *this;
  }

  Writer& real(double value) {
    if (!std::isfinite(value)) return raw("null");
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out_.append(buffer, end);
    return *this;
  }

  Writer& flag(bool value) { return raw(value ? "true" : "false"); }

  Writer& optional_string(const std::optional<std::string>& value) { return value ? string(*value) : raw("null"); }

 private:
  std::string& out_;
};

void write(Writer& w, const FileInfo& r) {
  w.raw(R"({"file_uuid":)").string(r.file_uuid).raw(R"(,"file_name":)").string(r.file_name);
  w.raw(R"(,"file_size":)").integer(r.file_size).raw(R"(,"modified_time":)").string(r.modified_time);
  w.raw(R"(,"is_registered":)").flag(r.is_registered).raw("}");
}

void write(Writer& w, const PersonInfo& r) {
  w.raw(R"({"identity_uuid":)").string(r.identity_uuid).raw(R"(,"name":)").string(r.name).raw("}");
}

void write(Writer& w, const FaceInfo& r) {
  w.raw(R"({"id":)").integer(r.id).raw(R"(,"file_uuid":)").string(r.file_uuid);
  w.raw(R"(,"frame_number":)").integer(r.frame_number).raw(R"(,"confidence":)").real(r.confidence).raw("}");
}

void write(Writer& w, const TraceInfo& r) {
  w.raw(R"({"trace_id":)").integer(r.trace_id).raw(R"(,"file_uuid":)").string(r.file_uuid);
  w.raw(R"(,"first_sec":)").real(r.first_sec).raw(R"(,"last_sec":)").real(r.last_sec);
  w.raw(R"(,"avg_confidence":)").real(r.avg_confidence).raw(R"(,"frame_count":)").integer(r.frame_count).raw("}");
}

void write(Writer& w, const SearchResult& r) {
  w.raw(R"({"file_uuid":)").string(r.file_uuid).raw(R"(,"start_time":)").real(r.start_time);
  w.raw(R"(,"end_time":)").real(r.end_time).raw(R"(,"summary":)").string(r.summary);
  w.raw(R"(,"similarity":)").real(r.similarity).raw(R"(,"file_name":)").optional_string(r.file_name).raw("}");
}

// Room for the member names, numbers and quotes of one record; the texts
// come on top.
constexpr std::size_t record_overhead = 160;

std::size_t text_bytes(const FileInfo& r) { return r.file_uuid.size() + r.file_name.size() + r.modified_time.size(); }
std::size_t text_bytes(const PersonInfo& r) { return r.identity_uuid.size() + r.name.size(); }
std::size_t text_bytes(const FaceInfo& r) { return r.file_uuid.size(); }
std::size_t text_bytes(const TraceInfo& r) { return r.file_uuid.size(); }
std::size_t text_bytes(const SearchResult& r) {
  return r.file_uuid.size() + r.summary.size() + (r.file_name ? r.file_name->size() : 0);
}

}  // namespace

template <class Record>
std::string write_records(const std::vector<Record>& records) {
  std::size_t size = 2;
  for (const auto& r : records) size += record_overhead + text_bytes(r);
  std::string out;
  out.reserve(size);
  Writer w(out);
  out += '[';
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i) out += ',';
    write(w, records[i]);
  }
  out += ']';
  return out;
}

template std::string write_records(const std::vector<FileInfo>&);
template std::string write_records(const std::vector<PersonInfo>&);
template std::string write_records(const std::vector<FaceInfo>&);
template std::string write_records(const std::vector<TraceInfo>&);
template std::string write_records(const std::vector<SearchResult>&);

}  // namespace kestrova::client

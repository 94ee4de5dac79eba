#include "client/records.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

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

// The member's value when it is an integer that fits 64 signed bits; nothing
// otherwise.
std::optional<std::int64_t> integer_member(const json::value& item, std::string_view key) {
  const auto* v = member(item, key);
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  // The parser only produces uint64 above INT64_MAX, but a value built in
  // code may hold a small one.
  if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v->get_uint64());
  return std::nullopt;
}

std::optional<bool> flag_member(const json::value& item, std::string_view key) {
  const auto* v = member(item, key);
  if (!v || !v->is_bool()) return std::nullopt;
  return v->get_bool();
}

// How a record's member is read from a server item.
enum class Need {
  optional,  // a missing or wrong member reads as empty, zero or false
  required,  // a missing or wrong member skips the item
};

// One member of a record: its name, the same in the server's item and in
// the page's JSON, and where the record keeps it.
template <class Record, class T>
struct Field {
  std::string_view name;
  T Record::*member;
  Need need = Need::optional;
};

template <class T>
inline constexpr bool is_optional_member = false;
template <class T>
inline constexpr bool is_optional_member<std::optional<T>> = true;

template <class Record, class T>
consteval Field<Record, T> field(std::string_view name, T Record::*member, Need need = Need::optional) {
  // A member the record keeps as "maybe" cannot also be required: say so
  // here rather than quietly read it as optional.
  if (is_optional_member<T> && need == Need::required) throw "a std::optional member cannot be required";
  return {name, member, need};
}

// Each record's members, in the order the page receives them. This one table
// per record drives reading, writing and sizing.
template <class Record>
constexpr auto fields = nullptr;

template <>
constexpr auto fields<FileInfo> = std::tuple{
    field("file_uuid", &FileInfo::file_uuid, Need::required),
    field("file_name", &FileInfo::file_name, Need::required),
    field("file_size", &FileInfo::file_size),
    field("modified_time", &FileInfo::modified_time),
    field("is_registered", &FileInfo::is_registered),
};

template <>
constexpr auto fields<PersonInfo> = std::tuple{
    field("identity_uuid", &PersonInfo::identity_uuid, Need::required),
    field("name", &PersonInfo::name, Need::required),
};

template <>
constexpr auto fields<FaceInfo> = std::tuple{
    field("id", &FaceInfo::id),
    field("file_uuid", &FaceInfo::file_uuid, Need::required),
    field("frame_number", &FaceInfo::frame_number),
    field("confidence", &FaceInfo::confidence),
};

template <>
constexpr auto fields<TraceInfo> = std::tuple{
    field("trace_id", &TraceInfo::trace_id),
    field("file_uuid", &TraceInfo::file_uuid, Need::required),
    field("first_sec", &TraceInfo::first_sec),
    field("last_sec", &TraceInfo::last_sec),
    field("avg_confidence", &TraceInfo::avg_confidence),
    field("frame_count", &TraceInfo::frame_count),
};

template <>
constexpr auto fields<SearchResult> = std::tuple{
    field("file_uuid", &SearchResult::file_uuid, Need::required),
    field("start_time", &SearchResult::start_time, Need::required),
    field("end_time", &SearchResult::end_time, Need::required),
    field("summary", &SearchResult::summary, Need::required),
    field("similarity", &SearchResult::similarity),
    field("file_name", &SearchResult::file_name),
};

// Reading one member by its type; false when a required one is missing or
// of another kind, which an optional one reads as empty, zero or false.

template <class T, class Out>
bool take(std::optional<T> value, Need need, Out& out) {
  if (!value && need == Need::required) return false;
  out = static_cast<Out>(std::move(value).value_or(T{}));
  return true;
}

bool read(const json::value& item, std::string_view key, Need need, std::string& out) {
  return take(text_member(item, key), need, out);
}

bool read(const json::value& item, std::string_view key, Need, std::optional<std::string>& out) {
  out = text_member(item, key);
  return true;
}

bool read(const json::value& item, std::string_view key, Need need, std::int64_t& out) {
  return take(integer_member(item, key), need, out);
}

bool read(const json::value& item, std::string_view key, Need need, std::int32_t& out) {
  // Trace ids are 32-bit on the page's side; keep the low 32 bits as signed.
  auto value = integer_member(item, key);
  if (value) *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
  return take(value, need, out);
}

bool read(const json::value& item, std::string_view key, Need need, double& out) {
  return take(number_member(item, key), need, out);
}

bool read(const json::value& item, std::string_view key, Need need, bool& out) {
  return take(flag_member(item, key), need, out);
}

// Writes records as JSON text straight into one string: no JSON value is
// built on the way. Member names are the tables' plain names, with nothing to
// escape; reals are written in their shortest form that reads back as the
// same double.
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

void write(Writer& w, const std::string& value) { w.string(value); }
void write(Writer& w, const std::optional<std::string>& value) { w.optional_string(value); }
void write(Writer& w, std::int64_t value) { w.integer(value); }
void write(Writer& w, std::int32_t value) { w.integer(value); }
void write(Writer& w, double value) { w.real(value); }
void write(Writer& w, bool value) { w.flag(value); }

std::size_t text_size(const std::string& value) { return value.size(); }
std::size_t text_size(const std::optional<std::string>& value) { return value ? value->size() : 0; }
template <class T>
std::size_t text_size(const T&) {
  return 0;
}

template <class Record>
void write_record(Writer& w, const Record& r) {
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        ((w.raw(first ? R"({")" : R"(,")").raw(f.name).raw(R"(":)"), write(w, r.*f.member), first = false), ...);
      },
      fields<Record>);
  w.raw("}");
}

// Room for the member names, numbers and quotes of one record; the texts
// come on top.
constexpr std::size_t record_overhead = 160;

template <class Record>
std::size_t text_bytes(const Record& r) {
  return std::apply([&](const auto&... f) { return (text_size(r.*f.member) + ...); }, fields<Record>);
}

template <class Record>
std::optional<Record> read_record(const json::value& item) {
  Record r;
  const bool complete =
      std::apply([&](const auto&... f) { return (read(item, f.name, f.need, r.*f.member) && ...); }, fields<Record>);
  if (!complete) return std::nullopt;
  return r;
}

}  // namespace

std::optional<FileInfo> FileInfo::from_server_item(const json::value& item) { return read_record<FileInfo>(item); }
std::optional<PersonInfo> PersonInfo::from_server_item(const json::value& item) {
  return read_record<PersonInfo>(item);
}
std::optional<FaceInfo> FaceInfo::from_server_item(const json::value& item) { return read_record<FaceInfo>(item); }
std::optional<TraceInfo> TraceInfo::from_server_item(const json::value& item) { return read_record<TraceInfo>(item); }
std::optional<SearchResult> SearchResult::from_server_item(const json::value& item) {
  return read_record<SearchResult>(item);
}

template <class Record>
RecordListWriter<Record>::RecordListWriter(std::size_t expected_bytes, std::size_t longest) : longest_(longest) {
  out_.reserve(std::min(expected_bytes, longest) + wrapping_room);
  out_ += '[';
}

template <class Record>
std::size_t RecordListWriter<Record>::add(const Record& record) {
  record_.clear();
  if (out_.size() > 1) record_ += ',';
  Writer w(record_);
  write_record(w, record);
  const auto size = out_.size() + record_.size();
  if (size > longest_) return too_long;
  // Grown by hand, never past the longest: a doubling would take twice
  // that at the moment the text is moved.
  if (size + wrapping_room > out_.capacity())
    out_.reserve(std::min(std::max(2 * out_.capacity(), size), longest_) + wrapping_room);
  out_ += record_;
  return record_.size();
}

template <class Record>
std::string RecordListWriter<Record>::finish() && {
  out_ += ']';
  return std::move(out_);
}

template <class Record>
std::string write_records(const std::vector<Record>& records) {
  std::size_t size = 2;
  for (const auto& r : records) size += record_overhead + text_bytes(r);
  RecordListWriter<Record> list(size);
  for (const auto& r : records) list.add(r);
  return std::move(list).finish();
}

template class RecordListWriter<FileInfo>;
template class RecordListWriter<PersonInfo>;
template class RecordListWriter<FaceInfo>;
template class RecordListWriter<TraceInfo>;
template class RecordListWriter<SearchResult>;

template std::string write_records(const std::vector<FileInfo>&);
template std::string write_records(const std::vector<PersonInfo>&);
template std::string write_records(const std::vector<FaceInfo>&);
template std::string write_records(const std::vector<TraceInfo>&);
template std::string write_records(const std::vector<SearchResult>&);

}  // namespace kestrova::client

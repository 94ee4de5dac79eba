// Arbitrary bytes as a server answer: decoded by the client's own answer
// parser, every array in the document read as each of the five records, and
// the lists written for the page. What is written must decode again, with
// one object per record and every field present.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json.hpp>

#include "client/records.hpp"
#include "client/request.hpp"

namespace {

namespace json = boost::json;
using namespace kestrova::client;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(std::min<std::size_t>(detail.size(), 400)), detail.data());
  std::abort();
}

// The oracle: each record as the JSON library builds it, written out member by
// member apart from the client's own table, in the order the page receives
// them. A real that is not finite is null.
json::value real(double x) { return std::isfinite(x) ? json::value(x) : json::value(nullptr); }

json::value to_json(const FileInfo& r) {
  return json::object{{"file_uuid", r.file_uuid},
                      {"file_name", r.file_name},
                      {"file_size", r.file_size},
                      {"modified_time", r.modified_time},
                      {"is_registered", r.is_registered}};
}

json::value to_json(const PersonInfo& r) { return json::object{{"identity_uuid", r.identity_uuid}, {"name", r.name}}; }

json::value to_json(const FaceInfo& r) {
  return json::object{
      {"id", r.id}, {"file_uuid", r.file_uuid}, {"frame_number", r.frame_number}, {"confidence", real(r.confidence)}};
}

json::value to_json(const TraceInfo& r) {
  return json::object{{"trace_id", r.trace_id},
                      {"file_uuid", r.file_uuid},
                      {"first_sec", real(r.first_sec)},
                      {"last_sec", real(r.last_sec)},
                      {"avg_confidence", real(r.avg_confidence)},
                      {"frame_count", r.frame_count}};
}

json::value to_json(const SearchResult& r) {
  return json::object{{"file_uuid", r.file_uuid},
                      {"start_time", real(r.start_time)},
                      {"end_time", real(r.end_time)},
                      {"summary", r.summary},
                      {"similarity", real(r.similarity)},
                      {"file_name", r.file_name ? json::value(*r.file_name) : json::value(nullptr)}};
}

// Equal as the page sees them: numbers by value, whatever their JSON form.
bool same(const json::value& a, const json::value& b) {
  if (a.is_number() && b.is_number()) return a.to_number<double>() == b.to_number<double>();
  if (a.kind() != b.kind()) return false;
  if (const auto* x = a.if_array()) {
    const auto& y = b.get_array();
    return x->size() == y.size() && std::equal(x->begin(), x->end(), y.begin(), same);
  }
  if (const auto* x = a.if_object()) {
    const auto& y = b.get_object();
    return x->size() == y.size() && std::equal(x->begin(), x->end(), y.begin(), [](const auto& m, const auto& n) {
             return m.key() == n.key() && same(m.value(), n.value());
           });
  }
  return a == b;
}

template <class Record>
void read_and_write(const json::array& items, std::size_t fields) {
  std::vector<Record> records;
  for (const auto& item : items)
    if (auto record = Record::from_server_item(item)) records.push_back(std::move(*record));

  const std::string text = write_records(records);
  auto again = parse_answer(text);
  if (!again) fail("written list does not decode", again.error().text);
  const auto* list = again->if_array();
  if (!list || list->size() != records.size()) fail("written list has the wrong shape", text);
  for (const auto& element : *list) {
    const auto* object = element.if_object();
    if (!object || object->size() != fields) fail("written record has the wrong shape", text);
  }
  // The list writer writes what the oracle makes of each record.
  json::array values;
  for (const auto& r : records) values.push_back(to_json(r));
  const auto expected = parse_answer(json::serialize(values));
  if (!expected) fail("the library's list does not decode", expected.error().text);
  if (!same(*again, *expected)) fail("written list differs", text);
}

void read_all(const json::array& items) {
  read_and_write<FileInfo>(items, 5);
  read_and_write<PersonInfo>(items, 2);
  read_and_write<FaceInfo>(items, 4);
  read_and_write<TraceInfo>(items, 6);
  read_and_write<SearchResult>(items, 6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto outcome = parse_answer(body);
  if (!outcome) {
    // A body of tiny values may build past its budget.
    if (outcome.error().kind == kestrova::FailureKind::too_large) return 0;
    if (!outcome.error().text.starts_with("Parse failed: ")) fail("unexpected error text", outcome.error().text);
    return 0;
  }
  const json::value& document = *outcome;

  // The commands read one named member; any array member the answer carries
  // goes through every reader, as does a top-level array.
  if (const auto* array = document.if_array()) read_all(*array);
  if (const auto* object = document.if_object()) {
    for (const auto& member : *object)
      if (const auto* array = member.value().if_array()) read_all(*array);
    // The named lookup itself, as the commands use it.
    (void)read_records<FileInfo>(document, "files");
    (void)read_records<PersonInfo>(document, "identities");
    (void)read_records<FaceInfo>(document, "faces");
    (void)read_records<TraceInfo>(document, "traces");
    (void)read_records<SearchResult>(document, "results");
  }
  return 0;
}

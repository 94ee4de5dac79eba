#pragma once

// The five flat records that the commands hand to the page. Each is read from
// one item of a server answer by `from_server_item`, which yields nothing when
// a required member is missing or of another kind, and written for the page
// one record at a time as it is read, by `RecordListWriter`, members in
// declaration order (`write_records` writes a whole list the same way, for
// tests and tools). One table of members per record (records.cpp) drives
// both.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrova::client {

struct FileInfo {
  std::string file_uuid;
  std::string file_name;
  std::int64_t file_size = 0;
  std::string modified_time;
  bool is_registered = false;

  static std::optional<FileInfo> from_server_item(const boost::json::value& item);
};

struct PersonInfo {
  std::string identity_uuid;
  std::string name;

  static std::optional<PersonInfo> from_server_item(const boost::json::value& item);
};

struct FaceInfo {
  std::int64_t id = 0;
  std::string file_uuid;
  std::int64_t frame_number = 0;
  double confidence = 0.0;

  static std::optional<FaceInfo> from_server_item(const boost::json::value& item);
};

struct TraceInfo {
  std::int32_t trace_id = 0;
  std::string file_uuid;
  double first_sec = 0.0;
  double last_sec = 0.0;
  double avg_confidence = 0.0;
  std::int64_t frame_count = 0;

  static std::optional<TraceInfo> from_server_item(const boost::json::value& item);
};

struct SearchResult {
  std::string file_uuid;
  double start_time = 0.0;
  double end_time = 0.0;
  std::string summary;
  double similarity = 0.0;
  std::optional<std::string> file_name;

  static std::optional<SearchResult> from_server_item(const boost::json::value& item);
};

// The records built from `document[member]`, in array order, skipping the
// items that yield nothing. A document that is not an object, lacks the
// member, or holds something other than an array there gives an empty list.
template <class Record>
std::vector<Record> read_records(const boost::json::value& document, std::string_view member) {
  std::vector<Record> records;
  const auto* object = document.if_object();
  if (!object) return records;
  const auto* found = object->if_contains(member);
  if (!found || !found->is_array()) return records;
  for (const auto& item : found->get_array()) {
    if (auto record = Record::from_server_item(item)) records.push_back(std::move(*record));
  }
  return records;
}

// The list as the page receives it: a JSON array text of one object per
// record, every member present, without building the JSON values. Reals are
// written in their shortest form that reads back as the same double, and as
// null when they are not finite; a missing optional text is null.
template <class Record>
std::string write_records(const std::vector<Record>& records);

// The same list written one record at a time, as the records are read, so
// that a large answer is never held as records: write_records' text, built
// as it goes.
template <class Record>
class RecordListWriter {
 public:
  // Sets `expected_bytes` aside for the text at once; the text never grows
  // past `longest` bytes.
  explicit RecordListWriter(std::size_t expected_bytes = 0, std::size_t longest = too_long);
  // Writes the record; returns how much the text grew, or too_long when the
  // record would take it past its longest (the record is then left out).
  std::size_t add(const Record& record);
  // The array, closed, with wrapping_room to spare at its end.
  std::string finish() &&;

  static constexpr std::size_t too_long = std::numeric_limits<std::size_t>::max();

 private:
  std::string out_;
  std::string record_;
  std::size_t longest_;
};

// Room the written list keeps for the few bytes that wrap it on its way to
// the page ({"id":N,"ok":true,"value": ... }), so that wrapping it moves
// nothing to a new buffer.
inline constexpr std::size_t wrapping_room = 64;

}  // namespace kestrova::client

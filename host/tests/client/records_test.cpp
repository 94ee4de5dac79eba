/*
 * Pins down how server JSON is read into typed records and how records are written as the JSON
 * text the page receives. The table cases send one item through read_records and write_records in
 * a single trip, so a skipped item, a defaulted member or a converted number shows up in the final
 * text. The other tests drive one half alone: lists are read from whole documents, and records
 * built by hand carry values such as NaN that JSON cannot spell. The tests share no state and can
 * run in any order.
 */
#include <charconv>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "client/records.hpp"

namespace kestrova::client {
namespace {

// Chooses the record type at run time. read_records takes it as a template argument, so one table
// mixing all five types needs this value and the switch below.
enum class Kind { file, person, face, trace, search };

// Reads one server item as the given record kind and writes the resulting
// list as the page would receive it: "[]" when the item is skipped.
std::string read_and_write(Kind kind, const std::string& item) {
  // The item goes in as raw JSON text, so a row can hold a bare string, an array or a number out
  // of range. It must still be valid JSON: parse throws otherwise and the test fails. The item "p"
  // becomes {"list":["p"]}.
  boost::json::value document = boost::json::parse(R"({"list":[)" + item + "]}");
  switch (kind) {
    case Kind::file:
      return write_records(read_records<FileInfo>(document, "list"));
    case Kind::person:
      return write_records(read_records<PersonInfo>(document, "list"));
    case Kind::face:
      return write_records(read_records<FaceInfo>(document, "list"));
    case Kind::trace:
      return write_records(read_records<TraceInfo>(document, "list"));
    case Kind::search:
      return write_records(read_records<SearchResult>(document, "list"));
  }
  // Reached only when kind matches no case. The empty string differs from "[]", so it cannot pass
  // for a skipped item.
  return {};
}

struct ItemCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  Kind kind;
  const char* item;
  // Compared as text, not as JSON: member order and the spelling of numbers count, so 1 and 1.0
  // would differ here.
  const char* expected;
};

class ItemReading : public ::testing::TestWithParam<ItemCase> {};

// The rows fix these rules. A missing or null identifying text drops the item, while a bad
// optional member falls back to zero, false, empty or null. Integer members take only JSON
// integers that fit in 64 signed bits, so 512.0 and 9223372036854775808 read as 0. trace_id keeps
// the low 32 bits: 4294967297 is 2^32 + 1 and gives 1, and 2147483648 is 2^31 and gives
// -2147483648. A real member also takes integers, rounded to the nearest double:
// 18446744073709551615 comes out as 18446744073709551616.
TEST_P(ItemReading, WritesWhatTheRulesRead) {
  const auto& c = GetParam();
  EXPECT_EQ(read_and_write(c.kind, c.item), c.expected);
}

// Reals are written in their shortest form that reads back as the same
// double, as JavaScript writes them (1 -> 1, 0.25 -> 0.25).
const ItemCase item_cases[] = {
    {"file_complete", Kind::file,
     R"({"file_uuid":"u1","file_name":"a.mp4","file_size":512,"modified_time":"2024-01-02T03:04:05Z","is_registered":true,"extra":1})",
     R"([{"file_uuid":"u1","file_name":"a.mp4","file_size":512,"modified_time":"2024-01-02T03:04:05Z","is_registered":true}])"},
    {"file_members_in_declaration_order", Kind::file,
     R"({"is_registered":false,"modified_time":"t","file_size":1,"file_name":"n","file_uuid":"u"})",
     R"([{"file_uuid":"u","file_name":"n","file_size":1,"modified_time":"t","is_registered":false}])"},
    {"file_size_float_reads_zero", Kind::file, R"({"file_uuid":"u","file_name":"n","file_size":512.0})",
     R"([{"file_uuid":"u","file_name":"n","file_size":0,"modified_time":"","is_registered":false}])"},
    {"file_size_string_reads_zero", Kind::file, R"({"file_uuid":"u","file_name":"n","file_size":"512"})",
     R"([{"file_uuid":"u","file_name":"n","file_size":0,"modified_time":"","is_registered":false}])"},
    {"file_size_above_int64_reads_zero", Kind::file,
     R"({"file_uuid":"u","file_name":"n","file_size":9223372036854775808})",
     R"([{"file_uuid":"u","file_name":"n","file_size":0,"modified_time":"","is_registered":false}])"},
    {"file_size_int64_extremes", Kind::file, R"({"file_uuid":"u","file_name":"n","file_size":-9223372036854775808})",
     R"([{"file_uuid":"u","file_name":"n","file_size":-9223372036854775808,"modified_time":"","is_registered":false}])"},
    {"file_flag_one_is_false", Kind::file, R"({"file_uuid":"u","file_name":"n","is_registered":1})",
     R"([{"file_uuid":"u","file_name":"n","file_size":0,"modified_time":"","is_registered":false}])"},
    {"file_modified_time_null_is_empty", Kind::file, R"({"file_uuid":"u","file_name":"n","modified_time":null})",
     R"([{"file_uuid":"u","file_name":"n","file_size":0,"modified_time":"","is_registered":false}])"},
    {"file_name_null_skips", Kind::file, R"({"file_uuid":"u","file_name":null})", "[]"},
    {"file_uuid_number_skips", Kind::file, R"({"file_uuid":7,"file_name":"n"})", "[]"},
    {"person", Kind::person, R"({"identity_uuid":"p","name":"Ann","face_count":3})",
     R"([{"identity_uuid":"p","name":"Ann"}])"},
    {"person_name_null_skips", Kind::person, R"({"identity_uuid":"p","name":null})", "[]"},
    {"person_not_an_object_skips", Kind::person, R"("p")", "[]"},
    {"person_array_skips", Kind::person, R"(["p","Ann"])", "[]"},
    {"face_integer_confidence", Kind::face, R"({"id":7,"file_uuid":"f","frame_number":30,"confidence":1})",
     R"([{"id":7,"file_uuid":"f","frame_number":30,"confidence":1}])"},
    {"face_missing_numbers_are_zero", Kind::face, R"({"file_uuid":"f"})",
     R"([{"id":0,"file_uuid":"f","frame_number":0,"confidence":0}])"},
    {"face_overflowing_confidence_is_null", Kind::face, R"({"file_uuid":"f","confidence":-1e400})",
     R"([{"id":0,"file_uuid":"f","frame_number":0,"confidence":null}])"},
    {"face_without_file_skips", Kind::face, R"({"id":7,"frame_number":30,"confidence":0.5})", "[]"},
    {"face_huge_unsigned_confidence", Kind::face, R"({"file_uuid":"f","confidence":18446744073709551615})",
     R"([{"id":0,"file_uuid":"f","frame_number":0,"confidence":18446744073709551616}])"},
    {"trace_id_low_32_bits", Kind::trace, R"({"trace_id":4294967297,"file_uuid":"f"})",
     R"([{"trace_id":1,"file_uuid":"f","first_sec":0,"last_sec":0,"avg_confidence":0,"frame_count":0}])"},
    {"trace_id_minus_one", Kind::trace, R"({"trace_id":-1,"file_uuid":"f"})",
     R"([{"trace_id":-1,"file_uuid":"f","first_sec":0,"last_sec":0,"avg_confidence":0,"frame_count":0}])"},
    {"trace_id_wraps_to_negative", Kind::trace, R"({"trace_id":2147483648,"file_uuid":"f"})",
     R"([{"trace_id":-2147483648,"file_uuid":"f","first_sec":0,"last_sec":0,"avg_confidence":0,"frame_count":0}])"},
    {"trace_id_float_is_zero", Kind::trace,
     R"({"trace_id":5.0,"file_uuid":"f","first_sec":1.5,"last_sec":3,"avg_confidence":0.25,"frame_count":12})",
     R"([{"trace_id":0,"file_uuid":"f","first_sec":1.5,"last_sec":3,"avg_confidence":0.25,"frame_count":12}])"},
    {"trace_without_file_skips", Kind::trace, R"({"trace_id":1,"file_uuid":null})", "[]"},
    {"search_integer_times", Kind::search,
     R"({"file_uuid":"f","start_time":12,"end_time":14.5,"summary":"s","similarity":0.75,"file_name":"a.mp4"})",
     R"([{"file_uuid":"f","start_time":12,"end_time":14.5,"summary":"s","similarity":0.75,"file_name":"a.mp4"}])"},
    {"search_missing_similarity_and_name", Kind::search,
     R"({"file_uuid":"f","start_time":1,"end_time":2,"summary":"s"})",
     R"([{"file_uuid":"f","start_time":1,"end_time":2,"summary":"s","similarity":0,"file_name":null}])"},
    {"search_null_name", Kind::search,
     R"({"file_uuid":"f","start_time":1,"end_time":2,"summary":"s","similarity":"high","file_name":null})",
     R"([{"file_uuid":"f","start_time":1,"end_time":2,"summary":"s","similarity":0,"file_name":null}])"},
    {"search_string_start_skips", Kind::search, R"({"file_uuid":"f","start_time":"12","end_time":2,"summary":"s"})",
     "[]"},
    {"search_null_end_skips", Kind::search, R"({"file_uuid":"f","start_time":1,"end_time":null,"summary":"s"})", "[]"},
    {"search_missing_summary_skips", Kind::search, R"({"file_uuid":"f","start_time":1,"end_time":2})", "[]"},
};

// The lambda names each case after its row; without it GoogleTest would number them, and inserting
// a row would shift the names of those after it.
INSTANTIATE_TEST_SUITE_P(Records, ItemReading, ::testing::ValuesIn(item_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Of the four elements, "b" has a null name and "junk" is no object, so both drop out and "c"
// moves up to index 1.
TEST(RecordList, KeepsUsableItemsInOrderWithoutGaps) {
  auto document = boost::json::parse(
      R"({"files":[{"file_uuid":"a","file_name":"1"},{"file_uuid":"b","file_name":null},"junk",{"file_uuid":"c","file_name":"3"}]})");
  auto files = read_records<FileInfo>(document, "files");
  // Must be an ASSERT: with fewer than two records, the indexing below would run past the end.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].file_uuid, "a");
  EXPECT_EQ(files[1].file_uuid, "c");
}

// Three texts give the member a wrong type, one lacks it, and three are documents that are not
// objects at all. Each has to yield an empty list rather than an exception.
TEST(RecordList, EmptyWhenTheMemberIsNotAnArray) {
  for (const char* text :
       {R"({"files":{}})", R"({"files":"x"})", R"({"files":null})", R"({"other":[]})", "[]", R"("files")", "null"}) {
    EXPECT_TRUE(read_records<FileInfo>(boost::json::parse(text), "files").empty()) << text;
  }
}

// JSON has no spelling for infinity or NaN, so null is what keeps the written list parseable.
TEST(RecordWriting, NonFiniteRealsBecomeNull) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The braces fill the record by position: 3 is trace_id, then come the file, first_sec,
  // last_sec, avg_confidence and finally 4 as frame_count. Reordering the struct's members would
  // change what this builds.
  EXPECT_EQ(
      write_records(std::vector<TraceInfo>{{3, "f", nan, inf, -inf, 4}}),
      R"([{"trace_id":3,"file_uuid":"f","first_sec":null,"last_sec":null,"avg_confidence":null,"frame_count":4}])");
  EXPECT_EQ(write_records(std::vector<FaceInfo>{{1, "f", 2, nan}}),
            R"([{"id":1,"file_uuid":"f","frame_number":2,"confidence":null}])");
  EXPECT_EQ(write_records(std::vector<SearchResult>{{"f", inf, 1.0, "s", nan, "n"}}),
            R"([{"file_uuid":"f","start_time":null,"end_time":1,"summary":"s","similarity":null,"file_name":"n"}])");
}

TEST(RecordWriting, RealsReadBackAsTheSameDouble) {
  // The values cover the edges: 0.30000000000000004 needs 17 digits, 5e-324 is the smallest
  // positive double, 1.7976931348623157e308 the largest finite one, and 3.0 has no fraction to
  // write.
  for (const double x : {0.1, 0.30000000000000004, 1e-7, 1e21, 5e-324, 1.7976931348623157e308, -2.5, 123456.789,
                         0.7071067811865476, 3.0}) {
    const auto text = write_records(std::vector<FaceInfo>{{1, "f", 2, x}});
    // The searched text is 13 characters long, so at lands on the number's first character.
    const auto at = text.find(R"("confidence":)") + 13;
    double back = 0;
    // confidence is the last member, so the number ends two characters before the end of the text,
    // where "}]" closes the object and the list.
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size() - 2, back);
    EXPECT_EQ(ec, std::errc()) << text;
    // from_chars stops quietly at the first character it cannot use, so only this check shows that
    // the whole number was read.
    EXPECT_EQ(end, text.data() + text.size() - 2) << text;
    // Exact equality is intended: a result off by one unit in the last place is a failure.
    EXPECT_EQ(back, x) << text;
  }
}

// JSON requires escapes only for the quote, the backslash and characters below 0x20, so 0x7f and
// the slash pass through unchanged. The expected text is in two pieces because a raw string cannot
// spell \x7f as an escape.
TEST(RecordWriting, ControlCharactersAreEscaped) {
  EXPECT_EQ(write_records(std::vector<PersonInfo>{{"u", std::string("\b\f\r\t\x01\x1f\x7f/", 8)}}),
            std::string(R"([{"identity_uuid":"u","name":"\b\f\r\t\u0001\u001f)") + "\x7f/\"}]");
}

TEST(RecordWriting, TextIsEscapedAndListsKeepOrder) {
  EXPECT_EQ(write_records(std::vector<PersonInfo>{{"b", "Zoë \"Z\"\n"}, {"a", "\\"}}),
            R"([{"identity_uuid":"b","name":"Zoë \"Z\"\n"},{"identity_uuid":"a","name":"\\"}])");
  EXPECT_EQ(write_records(std::vector<FileInfo>{}), "[]");
}

}  // namespace
}  // namespace kestrova::client

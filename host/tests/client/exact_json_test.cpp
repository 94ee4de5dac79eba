/*
 * Holds the streaming JSON parse to the whole parse, which serves as the reference for the same
 * text. A sink gathers the items handed over, while the returned value is the document with that
 * list left empty. The tests compare contents, then errors and used counts on bad input, then what
 * fits in a fixed budget.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/system/errc.hpp>

#include "client/exact_json.hpp"

namespace kestrova::client {
namespace {

namespace json = boost::json;

// Clearing on restart leaves only the items taken since the last restart, which matters when a
// document repeats the key.
struct Collected final : ItemSink {
  void restart() override { items.clear(); }
  std::size_t take(const json::value& item) override {
    items.push_back(item);
    return 0;
  }
  json::array items;
};

json::value parse_whole(const std::string& text) {
  std::size_t used = 0;
  boost::system::error_code ec;
  auto document = parse_exact(text, 64, used, ec);
  EXPECT_FALSE(ec) << text;
  return document;
}

// Streaming the list must hand over exactly the items the whole parse holds
// there, and leave the rest of the document as the whole parse reads it.
TEST(StreamingParse, HandsOverTheItemsTheWholeParseHolds) {
  const std::vector<std::string> documents = {
      R"({"files":[{"a":1,"b":[1,[2,{"c":null}]]},"x",3,-4,5.000000000000001,true,null,[],{}],"total":9})",
      R"({"before":{"files":[1,2]},"files":[{"files":[7]}],"after":[{"x":1}]})",
      R"({"files":[]})",
      R"({"files":{"not":"a list"}})",
      R"({"other":[1,2,3]})",
      R"([{"files":[1]}])",
      R"("files")",
      R"({"fi\u006ces":[{"escaped":"k\u00e9y"}]})",
      R"({"files":[1,2],"files":[3]})",
  };
  for (const auto& text : documents) {
    const auto whole = parse_whole(text);
    Collected sink;
    std::size_t used = 0;
    boost::system::error_code ec;
    const auto skeleton = parse_exact_streaming(text, 64, "files", sink, used, ec);
    ASSERT_FALSE(ec) << text;

    // Only an array directly under the root's "files" is taken out. The second document therefore
    // expects the one item {"files":[7]} and keeps before.files as [1,2].
    json::value expected_skeleton = whole;
    json::array expected_items;
    if (auto* object = expected_skeleton.if_object()) {
      if (auto* list = object->if_contains("files"); list && list->is_array()) {
        expected_items = list->get_array();
        *list = json::array();
      }
    }
    // Comparing text makes member order count, which comparing JSON objects would ignore.
    EXPECT_EQ(json::serialize(sink.items), json::serialize(expected_items)) << text;
    EXPECT_EQ(json::serialize(skeleton), json::serialize(expected_skeleton)) << text;
  }
}

TEST(StreamingParse, FailsWhereTheWholeParseFails) {
  // An unclosed list, text after the end, and five levels (the object and four arrays) against a
  // limit of 4.
  for (const std::string text : {R"({"files":[{"a":1},)", R"({"files":[1]} extra)", R"({"files":[[[[1]]]]})"}) {
    Collected sink;
    std::size_t used = 0;
    boost::system::error_code whole_ec;
    boost::system::error_code streaming_ec;
    parse_exact(text, 4, used, whole_ec);
    const auto whole_used = used;
    parse_exact_streaming(text, 4, "files", sink, used, streaming_ec);
    // Without this check, two parses that both succeeded would pass the next one.
    EXPECT_TRUE(streaming_ec) << text;
    EXPECT_EQ(streaming_ec, whole_ec) << text;
    EXPECT_EQ(used, whole_used) << text;
  }
}

// A budget a whole parse passes is enough for streaming the same list, as
// each item gives back what it took; a list built whole is not.
TEST(StreamingParse, ItemsGiveTheirBudgetBack) {
  std::string text = R"({"files":[)";
  for (int i = 0; i < 10'000; ++i) text += R"({"a":[1,2,3]},)";
  text.back() = ']';
  text += '}';
  // Shared by 10,000 items, 65,536 leaves less than 7 for each.
  constexpr std::size_t budget = std::size_t{64} * 1024;
  Collected sink;
  std::size_t used = 0;
  boost::system::error_code streaming_ec;
  boost::system::error_code whole_ec;
  parse_exact_streaming(text, 64, "files", sink, used, streaming_ec, budget);
  EXPECT_FALSE(streaming_ec) << streaming_ec.message();
  EXPECT_EQ(sink.items.size(), 10'000u);
  parse_exact(text, 64, used, whole_ec, budget);
  EXPECT_EQ(whole_ec, boost::system::errc::value_too_large);
  // The opening {"files":[ is 10 characters, so this puts the same items under a key that is not
  // streamed.
  parse_exact_streaming(R"({"other":[)" + text.substr(10), 64, "files", sink, used, streaming_ec, budget);
  EXPECT_EQ(streaming_ec, boost::system::errc::value_too_large);
}

}  // namespace
}  // namespace kestrova::client

/*
 * Checks the text handling around a server request: making a value fit into one path segment,
 * taking the API key out of messages, and parsing the answer body. Each test runs a table of
 * inputs through one function, with the input in the failure message. parse_answer yields either a
 * JSON value or an error whose text gives the position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "client/key_redaction.hpp"
#include "client/request.hpp"
#include "client/url_encoding.hpp"

namespace kestrova::client {
namespace {

// Escaping works on bytes, so é becomes the two escapes %C3%A9. Dots are escaped only when they
// make up the whole segment, since "." and ".." would otherwise be resolved as path steps.
TEST(PathSegment, StaysOneSegment) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"0f8e2c4a-1b2d-4e5f-8a9b-0c1d2e3f4a5b", "0f8e2c4a-1b2d-4e5f-8a9b-0c1d2e3f4a5b"},
      {"", ""},
      {"a/b?c#d%e", "a%2Fb%3Fc%23d%25e"},
      {"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...", "..."},
      {"a b\"<>\\^`{|}", "a%20b%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"é\x01", "%C3%A9%01"},
      {"a:b@c!$&'()*+,;=~_", "a:b@c!$&'()*+,;=~_"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_segment(c.in), c.out) << c.in;
}

// The key k+y/1 is also matched as k%2By%2F1, its percent-encoded form. Control characters, 0x7f
// included, turn into spaces, and an empty key must match nothing.
TEST(WithoutKey, HidesTheKeyInEitherFormAndKeepsOneLine) {
  const struct {
    const char* text;
    const char* key;
    const char* out;
  } cases[] = {
      {"key k+y/1 is not valid", "k+y/1", "key \u2026 is not valid"},
      {"refused k%2By%2F1?", "k+y/1", "refused \u2026?"},
      {"k+y/1k%2By%2F1", "k+y/1", "\u2026\u2026"},
      {"line\none\ttab\x7f", "secret", "line one tab "},
      {"nothing to hide", "", "nothing to hide"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_key(c.text, c.key), c.out) << c.text;
}

// Lines and columns count from 1. In the third row the second line is a space, 2 and two commas,
// so the stray comma is column 4. The cut-off text has 11 characters and stops at column 12, just
// past its end.
TEST(ParseAnswer, ReportsWhereDecodingStopped) {
  const struct {
    const char* body;
    const char* position;
  } cases[] = {
      {"<html><body>Internal Server Error</body></html>", "at line 1 column 1"},
      {"", "at line 1 column 1"},
      {"{\"files\": [1,\n 2,,]}", "at line 2 column 4"},
      {"{\"files\": []}\n\n  x", "at line 3 column 3"},
      {"{\"files\": [", "at line 1 column 12"},
      {"\"\xff\"", "at line 1 column 2"},
  };
  for (const auto& c : cases) {
    const auto outcome = parse_answer(c.body);
    ASSERT_FALSE(outcome) << c.body;
    const auto& text = outcome.error().text;
    EXPECT_EQ(text.rfind("Parse failed: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.position), std::string::npos) << c.body << " -> " << text;
  }
}

TEST(ParseAnswer, ReadsEveryRealExactly) {
  // Values whose nearest double the JSON library's own conversion misses by
  // one unit in the last place.
  for (const char* text : {"0.09406831176283713", "0.37288769945618483", "27387.410173717082", "1238.2771132014793",
                           "-0.14931846620549621", "5e-324", "1.7976931348623157e308"}) {
    const auto outcome = parse_answer(std::string("[") + text + "]");
    ASSERT_TRUE(outcome) << text;
    EXPECT_EQ(outcome->as_array().at(0).as_double(), std::strtod(text, nullptr)) << text;
  }
  // A number too large for a double is accepted as infinity and does not fail the whole answer.
  const auto huge = parse_answer("[1e400]");
  ASSERT_TRUE(huge) << huge.error().text;
  EXPECT_TRUE(std::isinf(huge->as_array().at(0).as_double()));
}

TEST(ParseAnswer, AcceptsDeepDocumentsAndSurroundingWhitespace) {
  // Together with the object around them this makes 201 levels, well beyond the 32 that Boost.JSON
  // allows by default.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  for (const std::string& body : {std::string(" {\"a\":1}\r\n"), "{\"x\":" + deep + "}"}) {
    EXPECT_TRUE(parse_answer(body)) << body;
  }
}

}  // namespace
}  // namespace kestrova::client

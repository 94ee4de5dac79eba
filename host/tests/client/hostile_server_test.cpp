// A server that misbehaves on purpose: whatever it sends, every command ends
// with a result or a "Request failed: "/"Parse failed: " text within seconds.
// One that never finishes its answer is in hung_server_test.cpp.

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "client/request.hpp"
#include "command_test_support.hpp"

namespace kestrova::client {
namespace {

using loopback::RecordedRequest;
using loopback::Reply;
using namespace std::chrono_literals;

constexpr const char* key = test_key;
// Only a guard against a hang: an optimised build settles every case in well
// under a second, a sanitizer build on a busy machine in a few.
constexpr auto settle_time = 30s;

const Command people = [](const ServerSettings& s) { return get_people(s, 1, 1000); };

using HostileServerTest = CommandTest;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string many_people(int count) {
  std::string body = R"({"identities":[)";
  for (int i = 0; i < count; ++i)
    body += (i ? "," : "") + std::string(R"({"identity_uuid":"p)") + std::to_string(i) + R"(","name":"N"})";
  return body + "]}";
}

// One 1 MiB chunk after another until the cap is passed, never a last chunk.
std::string chunks_past_the_cap() {
  const std::string chunk = "100000\r\n" + std::string(1 << 20, ' ') + "\r\n";
  std::string stream;
  for (std::size_t sent = 0; sent <= max_answer_bytes; sent += 1 << 20) stream += chunk;
  return stream;
}

TEST_F(HostileServerTest, EveryAnswerEndsInAResultOrAFailureText) {
  // NOLINTNEXTLINE(bugprone-string-constructor): the size is the point, just within the answer limit.
  const std::string thirty_mb(30'000'000, 'x');
  const std::string thirty_mb_person = R"([{"identity_uuid":"p","name":")" + thirty_mb + "\"}]";

  const struct {
    const char* name;
    Reply reply;
    std::string expected;  // the start of the error text, or "[" for a result
    std::function<void(const std::string&)> check_result = nullptr;
  } cases[] = {
      {"closes_mid_body",
       {200, "application/json", R"({"identities":[{"identity_uuid":"p",)", {}, Reply::Mode::close_mid_body},
       "Parse failed: cannot read the answer: "},
      {"30_mb_body",
       {200, "application/json", R"({"identities":[{"identity_uuid":"p","name":")" + thirty_mb + "\"}]}"},
       "[",
       [&](const std::string& text) { EXPECT_TRUE(text == thirty_mb_person) << text.size(); }},
      // The announced length alone is already too much.
      {"length_past_the_cap",
       {0,
        "",
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(max_answer_bytes + 1) + "\r\n\r\n{",
        {},
        Reply::Mode::raw},
       "Request failed: the server's answer is too large (over 32 MiB)"},
      {"chunked_past_the_cap",
       {0, "", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks_past_the_cap(), {}, Reply::Mode::raw},
       "Request failed: the server's answer is too large (over 32 MiB)"},
      {"nested_100000_deep",
       {200, "application/json", R"({"identities":)" + nested(100'000) + "}"},
       "Parse failed: too deep"},
      // Just within the depth cap, inside an item that is kept: the reader,
      // the writer and the value's destruction all walk it.
      {"nested_within_the_cap",
       {200, "application/json",
        R"({"identities":[{"identity_uuid":"p","name":"n","extra":)" + nested(max_answer_depth - 3) + "}]}"},
       "[",
       [](const std::string& text) { EXPECT_EQ(text, R"([{"identity_uuid":"p","name":"n"}])"); }},
      {"invalid_utf8_in_a_string",
       {200, "application/json", "{\"identities\":[{\"identity_uuid\":\"p\",\"name\":\"\xff\xfe\"}]}"},
       "Parse failed: "},
      {"overlong_utf8_in_a_string",
       {200, "application/json", "{\"identities\":[{\"identity_uuid\":\"p\",\"name\":\"\xc0\xaf\"}]}"},
       "Parse failed: "},
      {"10000_identities",
       {200, "application/json", many_people(10'000)},
       "[",
       [](const std::string& text) {
         auto list = boost::json::parse(text).as_array();
         ASSERT_EQ(list.size(), 10'000u);
         EXPECT_EQ(list.front().at("identity_uuid"), "p0");
         EXPECT_EQ(list.back().at("identity_uuid"), "p9999");
       }},
      {"not_http", {0, "", "hello\r\n\r\n", {}, Reply::Mode::raw}, "Request failed: "},
      {"endless_header",
       {0, "", "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(1 << 20, 'a') + "\r\n\r\n{}", {}, Reply::Mode::raw},
       "Request failed: "},
  };
  for (const auto& c : cases) {
    server_.set_handler([&c](const RecordedRequest&) { return c.reply; });
    auto future = start(people);
    ASSERT_EQ(future.wait_for(settle_time), std::future_status::ready) << c.name;
    const auto result = future.get();
    const auto& text = text_of(result);
    EXPECT_EQ(text.rfind(c.expected, 0), 0u) << c.name << ": " << text.substr(0, 200);
    EXPECT_EQ(result.has_value(), c.expected == "[") << c.name;
    if (result && c.check_result) c.check_result(*result);
    if (!result) {
      EXPECT_EQ(text.find(key), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrova::client

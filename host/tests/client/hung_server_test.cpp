// A server that never finishes an answer: the call stays pending while the
// server holds it, holds up no other command meanwhile, and ends with a
// failure text once the server goes away. Run under ThreadSanitizer too.

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_test_support.hpp"

namespace kestrova::client {
namespace {

using loopback::RecordedRequest;
using loopback::Reply;
using namespace std::chrono_literals;

// Only a guard against a hang: an optimised build settles every case in well
// under a second, a sanitizer build on a busy machine in a few.
constexpr auto settle_time = 30s;

const Command people = [](const ServerSettings& s) { return get_people(s, 1, 1000); };

using HungServerTest = CommandTest;

TEST_F(HungServerTest, AnAnswerThatNeverEndsHoldsUpNoOtherCommand) {
  const struct {
    const char* name;
    Reply reply;
    std::string failure;  // how the call ends once the server goes away
  } stalls[] = {
      {"no_answer", {200, "", "", {}, Reply::Mode::hang}, "Request failed: "},
      {"stops_mid_header",
       {0, "", "HTTP/1.1 200 OK\r\nContent-Ty", {}, Reply::Mode::raw_then_hang},
       "Request failed: "},
      {"stops_mid_body",
       {0, "", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"identities\":[", {}, Reply::Mode::raw_then_hang},
       "Parse failed: "},
  };
  const Command others[] = {
      [](const ServerSettings& s) { return get_files(s, 500); },
      [](const ServerSettings& s) { return get_faces(s, "p", 100); },
      [](const ServerSettings& s) { return get_traces(s, "p", 100); },
      [](const ServerSettings& s) { return search_llm_smart(s, "boat", 20); },
      people,  // the same command as the stalled one, on a fresh connection
  };
  std::vector<std::future<CommandResult>> stalled;
  bool stalled_once = false;
  for (const auto& stall : stalls) {
    stalled_once = false;
    server_.set_handler([&](const RecordedRequest& r) {
      if (r.target.find("/identities") != std::string::npos && !stalled_once) {
        stalled_once = true;
        return stall.reply;
      }
      return Reply{200, "application/json", "{}"};
    });
    server_.clear_requests();
    stalled.push_back(start(people));
    ASSERT_TRUE(server_.wait_for_requests(1, settle_time)) << stall.name;

    for (const auto& command : others) {
      auto other = start(command);
      ASSERT_EQ(other.wait_for(settle_time), std::future_status::ready) << stall.name;
      const auto result = other.get();
      EXPECT_TRUE(result) << stall.name << ": " << text_of(result);
      EXPECT_EQ(text_of(result), "[]") << stall.name;
    }
    EXPECT_EQ(stalled.back().wait_for(0ms), std::future_status::timeout) << stall.name;
  }

  server_.stop();
  for (std::size_t i = 0; i < stalled.size(); ++i) {
    ASSERT_EQ(stalled[i].wait_for(settle_time), std::future_status::ready) << stalls[i].name;
    const auto result = stalled[i].get();
    ASSERT_FALSE(result) << stalls[i].name;
    EXPECT_EQ(result.error().text.rfind(stalls[i].failure, 0), 0u) << stalls[i].name << ": " << result.error().text;
  }
}

// With a time limit each stalled call ends on its own, while the server still
// holds it, with the time-out text; the others are answered meanwhile.
TEST_F(HungServerTest, AStalledAnswerEndsAtItsDeadline) {
  const Reply stalls[] = {
      {200, "", "", {}, Reply::Mode::hang},
      {0, "", "HTTP/1.1 200 OK\r\nContent-Ty", {}, Reply::Mode::raw_then_hang},
      {0, "", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"identities\":[", {}, Reply::Mode::raw_then_hang},
  };
  std::size_t next = 0;
  server_.set_handler([&](const RecordedRequest& r) {
    if (r.target.find("/identities") != std::string::npos) return stalls[next++ % std::size(stalls)];
    return Reply{200, "application/json", "{}"};
  });
  ServerSettings limited = settings_;
  limited.list_timeout = 400ms;
  std::vector<std::future<CommandResult>> stalled;
  for (std::size_t i = 0; i < std::size(stalls); ++i) {
    stalled.push_back(start(people, limited));
    ASSERT_TRUE(server_.wait_for_requests(i + 1, settle_time));
  }
  EXPECT_EQ(text_of(call([](const ServerSettings& s) { return get_files(s, 500); })), "[]");
  for (auto& pending : stalled) {
    ASSERT_EQ(pending.wait_for(settle_time), std::future_status::ready);
    const auto result = pending.get();
    EXPECT_EQ(text_of(result), "Request failed: the server did not answer within 400 ms");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, FailureKind::timeout);
  }
}

}  // namespace
}  // namespace kestrova::client

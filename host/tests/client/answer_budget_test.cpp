// What one answer may cost the host: the size cap admits the whole library
// and refuses anything far beyond it, and an answer of tiny values builds no
// more than its budget. Each answer is read by a child process of its own,
// whose peak resident memory is measured while the server (this process)
// holds the body.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>

#include "client/commands.hpp"
#include "client/request.hpp"
#include "loopback_server.hpp"

namespace kestrova::client {
namespace {

constexpr const char* key = "kestr_0123456789abcdef0123456789abcdef_1700000000_cafef00d";
constexpr std::size_t mib = 1u << 20;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Shadow memory and quarantine make peaks meaningless, and a child forked
// from a process with threads does not get going under the sanitizer. The
// too-large failures run under it in hostile_server_test.cpp.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// 100,000 files as a server writes them: the uuid, a name, the size in
// bytes, the time and the flag, every ninth name a long one.
std::string whole_library() {
  std::string body = R"({"files":[)";
  for (int i = 0; i < 100'000; ++i) {
    char item[320];
    std::snprintf(item, sizeof item,
                  R"(%s{"file_uuid":"00000000-0000-4000-8000-%012d","file_name":"clip-%05d%s.mp4","file_size":%d,)"
                  R"("modified_time":"2024-%02d-%02dT%02d:15:00Z","is_registered":%s})",
                  i ? "," : "", i, i, i % 9 == 0 ? "_with_a_rather_long_descriptive_name" : "", 1000000 + i * 7919,
                  1 + i % 12, 1 + i % 28, i % 24, i % 3 == 0 ? "true" : "false");
    body += item;
  }
  return body + R"(],"total":100000,"page":1,"page_size":100000})";
}

// `head`, then "0," repeated to about `bytes`, then `tail`.
std::string tiny_values(const std::string& head, std::size_t bytes, const std::string& tail) {
  std::string body;
  body.reserve(bytes + head.size() + tail.size());
  body += head;
  while (body.size() + 2 < bytes) body += "0,";
  body += "0";
  return body + tail;
}

// Files with nothing but their two required members, empty, to about `bytes`.
std::string empty_files(std::size_t bytes) {
  const std::string item = R"({"file_uuid":"","file_name":""},)";
  std::string body;
  body.reserve(bytes + 16);
  body += R"({"files":[)";
  while (body.size() + item.size() < bytes) body += item;
  body.back() = ']';
  return body + "}";
}

std::size_t resident_peak() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

std::size_t resident_now() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

struct Outcome {
  std::string text;         // the list or the error's text, the first 200 bytes
  std::string kind;         // "ok", "too_large" or another failure
  std::size_t records = 0;  // in the list
  std::size_t growth = 0;   // the child's peak resident memory over its start
};

// Calls get_files in a child process against `server` and reports back.
Outcome files_in_a_child(const loopback::LoopbackServer& server) {
  int pipe_fds[2];
  EXPECT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The peak from here on: what the parent held before is no part of it.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const std::size_t start = std::min(resident_now(), resident_peak());
    // One thread: with two, the call's steps move between threads, and so
    // between malloc arenas, and a block freed in one is not reused by the
    // other; the peak then grew by a whole body in about one run in six.
    boost::asio::thread_pool pool(1);
    auto result =
        boost::asio::co_spawn(pool, get_files(ServerSettings{server.base_url(), key}, 100'000), boost::asio::use_future)
            .get();
    std::ostringstream out;
    out << resident_peak() - start << '\n';
    if (result) {
      out << "ok\n" << boost::json::parse(*result).as_array().size() << '\n' << result->substr(0, 200);
    } else {
      out << (result.error().kind == FailureKind::too_large ? "too_large" : "other") << "\n0\n"
          << result.error().text.substr(0, 200);
    }
    const std::string text = out.str();
    const auto written = ::write(pipe_fds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
  std::istringstream in(report);
  Outcome outcome;
  in >> outcome.growth >> outcome.kind >> outcome.records;
  in.ignore();
  std::getline(in, outcome.text, '\0');
  return outcome;
}

Outcome serve_and_read(const std::shared_ptr<const loopback::Reply>& reply) {
  loopback::LoopbackServer server;
  server.set_handler([reply](const loopback::RecordedRequest&) { return *reply; });
  return files_in_a_child(server);
}

TEST(AnswerBudget, TheWholeLibraryFitsAndTheCapIsNotFarBeyondIt) {
  if (sanitized) GTEST_SKIP() << "peaks are measured without sanitizers";
  auto reply = std::make_shared<loopback::Reply>();
  reply->body = whole_library();
  const std::size_t size = reply->body.size();
  EXPECT_LT(size, max_answer_bytes);
  EXPECT_GT(size, max_answer_bytes / 3) << "the cap is far beyond the largest real answer";
  const auto outcome = serve_and_read(reply);
  EXPECT_EQ(outcome.kind, "ok") << outcome.text;
  EXPECT_EQ(outcome.records, 100'000u);
  std::printf("whole library: %zu bytes, peak growth %zu MiB (%.2f times the body)\n", size, outcome.growth / mib,
              static_cast<double>(outcome.growth) / static_cast<double>(size));
  if (!sanitized) {
    EXPECT_LT(outcome.growth, 4 * size + 16 * mib);
  }
}

TEST(AnswerBudget, HostileAnswersFailAsTooLargeOrStayWithinTheirBudget) {
  if (sanitized) GTEST_SKIP() << "peaks are measured without sanitizers";
  const std::size_t near_the_cap = max_answer_bytes - mib;
  const struct {
    const char* name;
    std::string body;
    bool chunked;
    const char* kind;  // what the call ends with
    std::size_t records;
  } cases[] = {
      // The answer of 64 MiB: refused at its length, or once the cap is read.
      {"64_mib_of_items", tiny_values(R"({"files":[)", 64 * mib, "]}"), false, "too_large", 0},
      {"64_mib_chunked", tiny_values(R"({"files":[)", 64 * mib, "]}"), true, "too_large", 0},
      // Within the cap: tiny items are read one by one and left out...
      {"items_within_the_cap", tiny_values(R"({"files":[)", near_the_cap, "]}"), false, "ok", 0},
      // ...but built whole anywhere else they pass the budget,
      {"one_item_of_tiny_values", tiny_values(R"({"files":[[)", near_the_cap, "]]}"), false, "too_large", 0},
      {"outside_the_list", tiny_values(R"({"files":[],"other":[)", near_the_cap, "]}"), false, "too_large", 0},
      // and so do records of empty texts, many times their few bytes.
      {"records_of_empty_texts", empty_files(near_the_cap), false, "too_large", 0},
  };
  for (const auto& c : cases) {
    auto reply = std::make_shared<loopback::Reply>();
    reply->body = c.body;
    if (c.chunked) {
      // One chunk of 1 MiB after another, without a length.
      std::string framed = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
      for (std::size_t at = 0; at < c.body.size(); at += mib) {
        const auto part = c.body.substr(at, mib);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        framed += size + part + "\r\n";
      }
      reply->body = framed + "0\r\n\r\n";
      reply->mode = loopback::Reply::Mode::raw;
    }
    const auto outcome = serve_and_read(reply);
    EXPECT_EQ(outcome.kind, c.kind) << c.name << ": " << outcome.text;
    EXPECT_EQ(outcome.records, c.records) << c.name;
    if (std::string(c.kind) == "too_large") {
      EXPECT_EQ(outcome.text.rfind("Request failed: the server's answer is too large (", 0), 0u) << outcome.text;
    }
    std::printf("%-24s %3zu MiB body: %-9s peak growth %4zu MiB\n", c.name, c.body.size() / mib, outcome.kind.c_str(),
                outcome.growth / mib);
    if (!sanitized) {
      EXPECT_LT(outcome.growth, 4 * std::min(c.body.size(), max_answer_bytes) + 16 * mib) << c.name;
    }
  }
}

}  // namespace
}  // namespace kestrova::client

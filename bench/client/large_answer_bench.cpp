// One get_files answer of 50,000 files (about 8 MiB; or as many as the first
// argument says) from a loopback server,
// with no window: the whole call over several rounds, and the process's peak
// memory during the first call above what it held before it (the kernel's
// high-water mark reset first, where it may be). BENCH_SERVER_URL asks a
// server in another process instead of the one in this one.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "client/commands.hpp"
#include "loopback_server.hpp"

namespace {

using namespace kestrova;
using clock_type = std::chrono::steady_clock;

int files = 50'000;  // or the count given as the first argument
constexpr int rounds = 7;

std::string answer() {
  std::string body = R"({"files":[)";
  for (int i = 0; i < files; ++i) {
    if (i) body += ',';
    char item[320];
    std::snprintf(item, sizeof item,
                  R"({"file_uuid":"00000000-0000-4000-8000-%012d","file_name":"harbour_%04d%s.mp4",)"
                  R"("file_size":%d,"modified_time":"2024-%02d-%02dT%02d:15:00Z","is_registered":%s})",
                  i, i, i % 9 == 0 ? "_with_a_rather_long_descriptive_name" : "",
                  (i * 7919) % 4000 * 1048576 % 2000000000, 1 + i * 5 % 12, 1 + i * 13 % 28, i % 24,
                  i % 3 == 0 ? "true" : "false");
    body += item;
  }
  return body + "]}";
}

// A field of /proc/self/status, in KiB.
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  return static_cast<bool>(out.flush());
}

}  // namespace

int run() {
  const std::string body = answer();
  loopback::LoopbackServer server;
  server.set_handler([&body](const auto&) { return loopback::Reply{200, "application/json", body}; });
  // Another server to ask instead, such as one in another process.
  const char* other = std::getenv("BENCH_SERVER_URL");
  client::ServerSettings settings{other && *other ? other : server.base_url(), "bench"};
  boost::asio::thread_pool pool(2);

  const long before = status_kib("VmRSS");
  const bool reset = reset_peak();
  std::vector<double> ms;
  std::size_t written = 0;
  long peak = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = clock_type::now();
    auto result = boost::asio::co_spawn(pool, client::get_files(settings, files), boost::asio::use_future).get();
    ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    if (!result) {
      std::printf("call failed: %s\n", result.error().text.c_str());
      return 1;
    }
    written = result->size();
    // The peak of the first call alone: later calls find memory the
    // allocator kept from earlier ones.
    if (r == 0) peak = status_kib("VmHWM");
  }
  std::sort(ms.begin(), ms.end());
  const double answer_mib = static_cast<double>(body.size()) / 1048576.0;
  std::printf("get_files, %d files: answer %.1f MiB, written %.1f MiB\n", files, answer_mib,
              static_cast<double>(written) / 1048576.0);
  std::printf("whole call, median of %d (ms):     %8.1f (fastest %.1f, slowest %.1f)\n", rounds, ms[ms.size() / 2],
              ms.front(), ms.back());
  std::printf("first call's peak above before%s / answer: %8.2f\n", reset ? "" : " (since start)",
              static_cast<double>(peak - before) / 1024.0 / answer_mib);
  pool.join();
  return 0;
}

int main(int argc, char** argv) {
  try {
    if (argc > 1) files = std::atoi(argv[1]);
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "large_answer_bench: %s\n", e.what());
    return 1;
  }
}

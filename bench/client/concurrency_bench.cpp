// How long 20 concurrent commands take on a two-worker pool against a server
// that waits two seconds before each answer, next to a single command. If the
// commands blocked their workers, 20 calls would take about ten times longer.

#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "client/commands.hpp"
#include "loopback_server.hpp"

namespace {

using namespace kestrova;
using clock_type = std::chrono::steady_clock;

double seconds_for(boost::asio::thread_pool& pool, const client::ServerSettings& settings, int calls) {
  auto start = clock_type::now();
  std::vector<std::future<client::CommandResult>> pending;
  pending.reserve(static_cast<std::size_t>(calls));
  for (int i = 0; i < calls; ++i)
    pending.push_back(boost::asio::co_spawn(pool, client::get_files(settings, 500), boost::asio::use_future));
  int failed = 0;
  for (auto& f : pending) failed += f.get().has_value() ? 0 : 1;
  if (failed) std::printf("  (%d of %d calls failed)\n", failed, calls);
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

}  // namespace

int run() {
  loopback::LoopbackServer server;
  server.set_handler([](const auto&) {
    return loopback::Reply{200, "application/json", R"({"files":[{"file_uuid":"a","file_name":"a.mp4"}]})",
                           std::chrono::seconds(2)};
  });
  client::ServerSettings settings{server.base_url(), "bench"};
  boost::asio::thread_pool pool(2);

  double one = seconds_for(pool, settings, 1);
  double twenty = seconds_for(pool, settings, 20);
  std::printf("server delay per answer: 2.000 s, pool workers: 2\n");
  std::printf("1 call:              %.3f s\n", one);
  std::printf("20 concurrent calls: %.3f s\n", twenty);
  std::printf("ratio (20 / 1):      %.2f\n", twenty / one);
  pool.join();
  return 0;
}

int main() {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "concurrency_bench: %s\n", e.what());
    return 1;
  }
}

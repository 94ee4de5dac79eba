// New settings installed while command calls read them: every reader sees
// one whole snapshot, never half of an old one and half of a new one. Run
// under ThreadSanitizer too.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/settings.hpp"

namespace kestrova::client {
namespace {

TEST(SettingsSnapshot, ReadersSeeWholeSnapshotsWhileNewOnesAreInstalled) {
  install_server_settings({"http://a:0", "key-0"});
  std::atomic<bool> stop{false};
  std::atomic<long> mismatches{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  readers.reserve(3);
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // A call keeps its snapshot to its end, whatever is installed meanwhile.
        const auto settings = server_settings();
        const std::string url_number = settings->base_url.substr(std::string("http://a:").size());
        std::this_thread::yield();
        if (url_number != settings->api_key.substr(std::string("key-").size())) ++mismatches;
        ++reads;
      }
    });
  }
  // The readers are reading before the first new snapshot goes in.
  while (reads.load() == 0) std::this_thread::yield();
  for (int i = 1; i <= 3000; ++i) {
    install_server_settings({"http://a:" + std::to_string(i), "key-" + std::to_string(i)});
    if (i % 100 == 0) std::this_thread::yield();
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(server_settings()->api_key, "key-3000");
}

}  // namespace
}  // namespace kestrova::client

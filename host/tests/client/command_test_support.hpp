#pragma once

// What the command tests share: the key, a command as a value, and a fixture
// that runs commands on a two-worker pool (like the host's on a two-core
// machine) against a loopback server.

#include <functional>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "client/commands.hpp"
#include "loopback_server.hpp"

namespace kestrova::client {

inline constexpr const char* test_key = "kestr_0123456789abcdef0123456789abcdef_1700000000_cafef00d";

using Command = std::function<boost::asio::awaitable<CommandResult>(const ServerSettings&)>;

// What a command ended with as text: the list, or the error's text.
inline const std::string& text_of(const CommandResult& outcome) { return outcome ? *outcome : outcome.error().text; }

class CommandTest : public ::testing::Test {
 protected:
  std::future<CommandResult> start(const Command& command, const ServerSettings& settings) {
    return boost::asio::co_spawn(pool_, command(settings), boost::asio::use_future);
  }
  std::future<CommandResult> start(const Command& command) { return start(command, settings_); }
  CommandResult call(const Command& command) { return start(command).get(); }
  // From now on every request gets `reply`.
  void answer(const loopback::Reply& reply) {
    server_.set_handler([reply](const loopback::RecordedRequest&) { return reply; });
  }

  boost::asio::thread_pool pool_{2};
  // Declared after the pool so that it goes first: closing its connections
  // lets any call still waiting on it finish before the pool is joined.
  loopback::LoopbackServer server_;
  ServerSettings settings_{server_.base_url(), test_key};
};

}  // namespace kestrova::client

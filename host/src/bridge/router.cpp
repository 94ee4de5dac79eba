#include "bridge/router.hpp"

#include <array>
#include <exception>
#include <string_view>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/string.hpp>

#include "bridge/args.hpp"
#include "client/commands.hpp"
#include "runtime/runtime.hpp"

namespace kestrova::bridge {

namespace {

namespace asio = boost::asio;
using Body = asio::awaitable<Expected<std::string>> (*)(ArgReader&, const client::ServerSettings&);

Expected<std::string> invalid(const ArgReader& args) { return Unexpected(*args.error()); }

asio::awaitable<Expected<std::string>> get_files(ArgReader& args, const client::ServerSettings& settings) {
  const auto page_size = args.u64("pageSize");
  if (!args) co_return invalid(args);
  co_return co_await client::get_files(settings, *page_size);
}

asio::awaitable<Expected<std::string>> get_people(ArgReader& args, const client::ServerSettings& settings) {
  const auto page = args.u64("page");
  const auto per_page = args.u64("perPage");
  if (!args) co_return invalid(args);
  co_return co_await client::get_people(settings, *page, *per_page);
}

asio::awaitable<Expected<std::string>> get_faces(ArgReader& args, const client::ServerSettings& settings) {
  auto uuid = args.text("uuid");
  const auto per_page = args.u64("perPage");
  if (!args) co_return invalid(args);
  co_return co_await client::get_faces(settings, std::move(*uuid), *per_page);
}

asio::awaitable<Expected<std::string>> get_traces(ArgReader& args, const client::ServerSettings& settings) {
  auto uuid = args.text("uuid");
  const auto per_page = args.u64("perPage");
  if (!args) co_return invalid(args);
  co_return co_await client::get_traces(settings, std::move(*uuid), *per_page);
}

asio::awaitable<Expected<std::string>> search_llm_smart(ArgReader& args, const client::ServerSettings& settings) {
  auto query = args.text("query");
  const auto limit = args.u64("limit");
  if (!args) co_return invalid(args);
  co_return co_await client::search_llm_smart(settings, std::move(*query), *limit);
}

constexpr std::array<std::pair<std::string_view, Body>, 5> routes = {{
    {"get_files", &get_files},
    {"get_faces", &get_faces},
    {"get_people", &get_people},
    {"get_traces", &get_traces},
    {"search_llm_smart", &search_llm_smart},
}};

// Runs one command; whatever it throws becomes its error text.
asio::awaitable<Expected<std::string>> run_guarded(const CommandCall& call, Body body) {
  try {
    ArgReader args(call.name, call.args);
    co_return co_await body(args, client::server_settings());
  } catch (const std::exception& e) {
    co_return Unexpected("Command " + call.name + " failed unexpectedly: " + e.what());
  } catch (...) {
    co_return Unexpected("Command " + call.name + " failed unexpectedly");
  }
}

// The task boundary: whatever happens inside a command, the call is answered
// exactly once and the worker survives.
asio::awaitable<void> run_task(CommandCall call, Body body) {
  auto result = co_await run_guarded(call, body);
  if (result)
    call.reply.resolve(std::move(result).value());
  else
    call.reply.reject(boost::json::string(result.error()));
}

}  // namespace

bool route_command(CommandCall& call) {
  for (const auto& [name, body] : routes) {
    if (call.name != name) continue;
    asio::co_spawn(runtime::pool(), run_task(std::move(call), body), [](const std::exception_ptr&) {
      // run_task catches everything itself; an exception here could only come
      // from the frame's allocation, and the dropped reply handle has
      // already rejected the call.
    });
    return true;
  }
  return false;
}

}  // namespace kestrova::bridge

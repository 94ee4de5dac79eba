#pragma once

// The five analysis-server commands. Each sends one request, reads one answer
// and ends with either the records written as a JSON array or the failure:
// its text for the page and its kind.
// Arguments arrive already decoded; every call makes and drops its own
// connection and never blocks the thread it runs on.

#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "client/request.hpp"
#include "client/settings.hpp"
#include "common/expected.hpp"

namespace kestrova::client {

// A JSON array of records, or why not.
using CommandResult = Expected<std::string, FetchError>;

boost::asio::awaitable<CommandResult> get_files(const ServerSettings& settings, std::uint64_t page_size);
boost::asio::awaitable<CommandResult> get_people(const ServerSettings& settings, std::uint64_t page,
                                                 std::uint64_t per_page);
boost::asio::awaitable<CommandResult> get_faces(const ServerSettings& settings, std::string uuid,
                                                std::uint64_t per_page);
boost::asio::awaitable<CommandResult> get_traces(const ServerSettings& settings, std::string uuid,
                                                 std::uint64_t per_page);
boost::asio::awaitable<CommandResult> search_llm_smart(const ServerSettings& settings, std::string query,
                                                       std::uint64_t limit);

// One small files request to tell whether `settings` reach an analysis server
// that takes the key. Unlike the commands, an answer without its "files" list
// fails, as a bad answer.
boost::asio::awaitable<Expected<void, FetchError>> probe_server(const ServerSettings& settings,
                                                                std::chrono::milliseconds timeout);

}  // namespace kestrova::client

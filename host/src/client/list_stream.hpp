#pragma once

// The whole library on its way to the page in pieces. The answer is parsed
// as it arrives; its files are written into pieces of the page's list, and
// each piece goes out as soon as it is full, so the host holds a bounded
// window of the answer whatever its size: the piece being read, the file
// being built and the piece being written.

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "client/request.hpp"
#include "client/settings.hpp"
#include "common/expected.hpp"
#include "common/list_pieces.hpp"

namespace kestrova::client {

// A piece goes out once it holds this much of the list.
inline constexpr std::size_t list_piece_bytes = std::size_t{256} * 1024;
// No real file's record comes near this: a longer one is a hostile answer.
inline constexpr std::size_t max_record_bytes = std::size_t{64} * 1024;
// What the values being built may take at once: one item and the answer's
// few other members.
inline constexpr std::size_t streamed_values_budget = std::size_t{2} << 20;

// The files the server lists, asked for as `page_size` of them and taken up
// to `most` (never fewer than `page_size`), sent to `out` in pieces: a
// server that ignores the page size sends its whole list to a call for a
// page, and that list is worth keeping. Ends with how many went, or the
// failure; the pieces sent before a failure stay with the page. An answer
// with more files than `most`, a record past max_record_bytes or values past
// their budget fail as too_large; one that never ends fails at the list's
// deadline.
boost::asio::awaitable<Expected<std::uint64_t, FetchError>> stream_files(const ServerSettings& settings,
                                                                         std::uint64_t page_size, ListPieces& out,
                                                                         std::uint64_t most = 0);

}  // namespace kestrova::client

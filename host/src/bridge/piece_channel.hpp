#pragma once

// A piece channel over one end of a connected local socket, whose other end
// the page reads as a streamed response: a line that names the channel,
// one line per piece, then the reply's envelope as the last line.
//
// The page tells the channel how much of the pieces it has read
// (`acknowledge_pieces`), and the channel lets no more than a window of
// pieces run ahead of that. Whatever the page has not read yet waits inside
// the web view, which copies its whole backlog as more comes: without the
// window a list of a million files, arriving faster than the page takes it
// in, stalls the page for a second at a time. The rest of the answer waits
// upstream, unread, so the host's memory stays bounded too.

#include <cstdint>
#include <memory>
#include <string_view>

#include "bridge/command_call.hpp"

namespace kestrova::bridge {

// How much of the list may be on its way to the page, unread.
inline constexpr std::uint64_t piece_window_bytes = std::uint64_t{2} * 1024 * 1024;

// Takes the descriptor, which it closes when done.
std::shared_ptr<PieceChannel> socket_channel(int descriptor);

// The page has read `bytes` bytes of the pieces (each line with its end) of
// the channel it knows as `name`. False when no open channel has that name.
bool acknowledge_pieces(std::string_view name, std::uint64_t bytes);

}  // namespace kestrova::bridge

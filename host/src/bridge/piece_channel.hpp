#pragma once

// A piece channel over one end of a connected local socket, whose other end
// the page reads as a streamed response: one line per piece, then the
// reply's envelope as the last line. The socket's send buffer is the window:
// a piece waits until the page has read what came before it.

#include <memory>

#include "bridge/command_call.hpp"

namespace kestrova::bridge {

// How much of the list may wait in the socket for the page.
inline constexpr int piece_window_bytes = 512 * 1024;

// Takes the descriptor, which it closes when done.
std::shared_ptr<PieceChannel> socket_channel(int descriptor);

}  // namespace kestrova::bridge

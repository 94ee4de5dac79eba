#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

namespace kestrova {

// Where a list on its way to the page in pieces goes, in order: the client
// sends them, the bridge carries them to the page.
class ListPieces {
 public:
  ListPieces() = default;
  ListPieces(const ListPieces&) = delete;
  ListPieces& operator=(const ListPieces&) = delete;
  virtual ~ListPieces() = default;
  // One piece: a JSON array of records. Waits while the page has not taken
  // enough of the pieces before it; false once the page has stopped reading.
  virtual boost::asio::awaitable<bool> send(std::string piece) = 0;
};

}  // namespace kestrova

#include "bridge/piece_channel.hpp"

#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "runtime/runtime.hpp"

namespace kestrova::bridge {
namespace {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;

class SocketChannel final : public PieceChannel, public std::enable_shared_from_this<SocketChannel> {
 public:
  explicit SocketChannel(int descriptor) : socket_(runtime::pool()) {
    boost::system::error_code ec;
    socket_.assign(local(), descriptor, ec);
    if (!ec) socket_.set_option(asio::socket_base::send_buffer_size(piece_window_bytes), ec);
    open_ = socket_.is_open();
  }

  asio::awaitable<bool> send(std::string piece) override {
    if (!open_) co_return false;
    piece += '\n';
    auto [ec, written] = co_await asio::async_write(socket_, asio::buffer(piece), asio::as_tuple(asio::use_awaitable));
    // A page that went away (a newer Refresh, a closed view) closed its end.
    if (ec) open_ = false;
    co_return open_;
  }

  void close(std::string envelope) override {
    asio::co_spawn(
        socket_.get_executor(),
        [self = shared_from_this(), last = std::move(envelope) + '\n']() -> asio::awaitable<void> {
          if (self->open_)
            co_await asio::async_write(self->socket_, asio::buffer(last), asio::as_tuple(asio::use_awaitable));
          boost::system::error_code ignored;
          self->socket_.shutdown(local::socket::shutdown_both, ignored);
          self->socket_.close(ignored);
        },
        asio::detached);
  }

 private:
  local::socket socket_;
  bool open_ = false;
};

}  // namespace

std::shared_ptr<PieceChannel> socket_channel(int descriptor) { return std::make_shared<SocketChannel>(descriptor); }

}  // namespace kestrova::bridge

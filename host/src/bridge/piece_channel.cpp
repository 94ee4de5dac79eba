#include "bridge/piece_channel.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>

#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "runtime/runtime.hpp"

namespace kestrova::bridge {
namespace {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;
using namespace std::chrono_literals;

// How often a piece that waits for the page looks again, and how long it
// waits for a page that has stopped reading before it gives up.
constexpr auto window_poll = 2ms;
constexpr auto reader_patience = 60s;

// A name no other page request can guess: only the page that reads the
// stream learns it.
std::string fresh_name() {
  static std::mutex lock;
  static std::random_device source;
  static constexpr std::string_view digits = "0123456789abcdef";
  const std::scoped_lock guard(lock);
  std::string name;
  for (int word = 0; word < 4; ++word) {
    auto bits = source();
    for (int digit = 0; digit < 8; ++digit, bits >>= 4) name += digits[bits & 0xfU];
  }
  return name;
}

class SocketChannel;

// The open channels by name, for the page's acknowledgements.
struct Registry {
  std::mutex lock;
  std::unordered_map<std::string, std::weak_ptr<SocketChannel>> channels;
};
// Never destroyed: a channel may still leave it from a pool thread, whose
// tasks outlive the process's static objects, while the process ends.
Registry& registry() {
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): left to the process's end on purpose.
  static auto* const instance = new Registry;
  return *instance;
}

class SocketChannel final : public PieceChannel, public std::enable_shared_from_this<SocketChannel> {
 public:
  explicit SocketChannel(int descriptor) : socket_(runtime::pool()), name_(fresh_name()) {
    boost::system::error_code ec;
    socket_.assign(local(), descriptor, ec);
    open_ = socket_.is_open();
  }

  SocketChannel(const SocketChannel&) = delete;
  SocketChannel& operator=(const SocketChannel&) = delete;
  SocketChannel(SocketChannel&&) = delete;
  SocketChannel& operator=(SocketChannel&&) = delete;

  ~SocketChannel() override {
    auto& known = registry();
    const std::scoped_lock guard(known.lock);
    known.channels.erase(name_);
  }

  void enlist() {
    auto& known = registry();
    const std::scoped_lock guard(known.lock);
    known.channels.emplace(name_, weak_from_this());
  }

  void acknowledge(std::uint64_t bytes) {
    auto seen = read_.load();
    while (bytes > seen && !read_.compare_exchange_weak(seen, bytes)) {
    }
  }

  asio::awaitable<bool> send(std::string piece) override {
    if (!open_) co_return false;
    if (!named_) {
      named_ = true;
      if (!co_await write(R"({"stream":")" + name_ + "\"}\n")) co_return false;
    }
    if (!co_await wait_for_reader()) co_return false;
    piece += '\n';
    const auto size = piece.size();
    if (!co_await write(std::move(piece))) co_return false;
    sent_ += size;
    co_return true;
  }

  void close(std::string envelope) override {
    asio::co_spawn(
        socket_.get_executor(),
        [self = shared_from_this(), last = std::move(envelope) + '\n']() -> asio::awaitable<void> {
          if (self->open_) co_await self->write(last);
          boost::system::error_code ignored;
          self->socket_.shutdown(local::socket::shutdown_both, ignored);
          self->socket_.close(ignored);
        },
        asio::detached);
  }

 private:
  asio::awaitable<bool> write(std::string text) {
    auto [ec, written] = co_await asio::async_write(socket_, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    // A page that went away (a newer Refresh, a closed view) closed its end.
    if (ec) open_ = false;
    co_return open_;
  }

  // Waits while a window of pieces is on its way unread.
  asio::awaitable<bool> wait_for_reader() {
    if (sent_ < read_.load() + piece_window_bytes) co_return true;
    asio::steady_timer timer(socket_.get_executor());
    auto last_read = read_.load();
    auto since = std::chrono::steady_clock::now();
    while (sent_ >= read_.load() + piece_window_bytes) {
      timer.expires_after(window_poll);
      co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
      // A page that went away while the stream waited for it closed its end.
      if (peer_closed()) {
        open_ = false;
        co_return false;
      }
      const auto now_read = read_.load();
      const auto now = std::chrono::steady_clock::now();
      if (now_read != last_read) {
        last_read = now_read;
        since = now;
      } else if (now - since > reader_patience) {
        open_ = false;
        co_return false;
      }
    }
    co_return true;
  }

  // Whether the page's end is closed: it never writes, so anything to read
  // is its end of file.
  bool peer_closed() {
    char byte = 0;
    const auto got = ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

  local::socket socket_;
  const std::string name_;
  bool open_ = false;
  bool named_ = false;
  std::uint64_t sent_ = 0;
  std::atomic<std::uint64_t> read_ = 0;
};

}  // namespace

std::shared_ptr<PieceChannel> socket_channel(int descriptor) {
  auto channel = std::make_shared<SocketChannel>(descriptor);
  channel->enlist();
  return channel;
}

bool acknowledge_pieces(std::string_view name, std::uint64_t bytes) {
  std::shared_ptr<SocketChannel> channel;
  {
    auto& known = registry();
    const std::scoped_lock guard(known.lock);
    const auto found = known.channels.find(std::string(name));
    if (found != known.channels.end()) channel = found->second.lock();
  }
  if (!channel) return false;
  channel->acknowledge(bytes);
  return true;
}

}  // namespace kestrova::bridge

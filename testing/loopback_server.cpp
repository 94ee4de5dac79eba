#include "loopback_server.hpp"

#include <cctype>

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace kestrova::loopback {

// Lowers only the name asked for, because serve_one stores the field names in lower case. The
// length check comes first, so one index is valid in both strings.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (field.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = field[i] == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return value;
  }
  return {};
}

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// Answers one request; true when the connection stays open for the next.
template <class Stream>
asio::awaitable<bool> serve_one(Stream& socket, boost::beast::flat_buffer& buffer, LoopbackServer& server) {
  try {
    http::request<http::string_body> request;
    co_await http::async_read(socket, buffer, request, asio::use_awaitable);
    RecordedRequest recorded{std::string(request.method_string()), std::string(request.target()),
                             std::string(request[http::field::host]), std::string(request[http::field::content_type]),
                             request.body()};
    for (const auto& field : request) {
      std::string name(field.name_string());
      // Goes through unsigned char because tolower is undefined for negative values, which a plain
      // char can hold.
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      recorded.headers.emplace_back(std::move(name), std::string(field.value()));
    }
    Reply reply = server.answer(recorded);

    asio::steady_timer timer(socket.get_executor());
    // The delay comes before the answer in whichever mode is set; a hang replaces it with a day,
    // which in practice lasts until stop() destroys the session.
    auto delay = reply.mode == Reply::Mode::hang ? std::chrono::hours(24) : reply.delay;
    if (delay.count() > 0) {
      timer.expires_after(delay);
      co_await timer.async_wait(asio::use_awaitable);
    }
    if (reply.mode == Reply::Mode::close_without_answer) co_return false;
    if (reply.mode == Reply::Mode::raw || reply.mode == Reply::Mode::raw_then_hang) {
      co_await asio::async_write(socket, asio::buffer(reply.body), asio::use_awaitable);
      if (reply.mode == Reply::Mode::raw_then_hang) {
        timer.expires_after(std::chrono::hours(24));
        co_await timer.async_wait(asio::use_awaitable);
      }
      co_return false;
    }

    http::response<http::string_body> response(static_cast<http::status>(reply.status), 11);
    response.set(http::field::content_type, reply.content_type);
    // insert() adds a field where set() would replace it, so a name given twice is sent twice.
    for (const auto& [name, value] : reply.headers) response.insert(name, value);
    response.body() = std::move(reply.body);
    response.prepare_payload();
    // Must follow prepare_payload(), which sets the true length. A body of 20 bytes is announced
    // as 120, so the client still waits for 100 bytes when the connection closes.
    if (reply.mode == Reply::Mode::close_mid_body) response.content_length(response.body().size() + 100);
    response.keep_alive(reply.keep_alive);
    co_await http::async_write(socket, response, asio::use_awaitable);
    // With drop_kept the header has promised an open connection, but the false returned here ends
    // the session.
    co_return reply.keep_alive && !reply.drop_kept;
  } catch (const std::exception&) {
    // A client that went away is no concern of the tests.
  }
  co_return false;
}

template <class Stream>
asio::awaitable<void> serve(Stream& socket, LoopbackServer& server) {
  // Lives as long as the connection, since one read may already take in the start of the next
  // request.
  boost::beast::flat_buffer buffer;
  while (co_await serve_one(socket, buffer, server)) {
  }
}

// Owns the socket for the life of the coroutine but only refers to the server and the TLS context,
// so both must outlive it. A null `tls` means plain HTTP. The connection is counted before the
// handshake, so a client that refuses the certificate is counted too.
asio::awaitable<void> session(tcp::socket socket, LoopbackServer& server, asio::ssl::context* tls) {
  server.count_connection();
  boost::system::error_code ignored;
  if (!tls) {
    co_await serve(socket, server);
    // The error code is passed so that a client that has already gone doesn't cause an exception.
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    co_return;
  }
  asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls);
  try {
    co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
  } catch (const std::exception&) {
    co_return;  // the client refused the certificate, or spoke no TLS
  }
  co_await serve(stream, server);
  stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> listen(tcp::acceptor acceptor, LoopbackServer& server, asio::ssl::context* tls) {
  for (;;) {
    auto socket = co_await acceptor.async_accept(asio::use_awaitable);
    // Sessions run on their own, so a slow or hung answer on one connection doesn't keep the next
    // from being accepted.
    asio::co_spawn(acceptor.get_executor(), session(std::move(socket), server, tls), asio::detached);
  }
}

}  // namespace

LoopbackServer::LoopbackServer(unsigned threads) : io_(std::make_unique<asio::io_context>()) { start(threads); }

LoopbackServer::LoopbackServer(const TlsFiles& tls, unsigned threads)
    : io_(std::make_unique<asio::io_context>()),
      tls_(std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server)) {
  // The certificate and key must be loaded before start(), which hands the context to the
  // listener.
  tls_->use_certificate_chain_file(tls.certificate);
  tls_->use_private_key_file(tls.key, asio::ssl::context::pem);
  start(threads);
}

void LoopbackServer::start(unsigned threads) {
  // The acceptor is bound and listening once constructed, so clients can connect as soon as
  // start() returns. Port 0 picks a free port, and port_ is set before the threads exist, so it
  // can be read without the lock.
  tcp::acceptor acceptor(*io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  port_ = acceptor.local_endpoint().port();
  asio::co_spawn(*io_, listen(std::move(acceptor), *this, tls_.get()), asio::detached);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([io = io_.get()] { io->run(); });
}

LoopbackServer::~LoopbackServer() { stop(); }

std::string LoopbackServer::base_url() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::size_t LoopbackServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

void LoopbackServer::count_connection() {
  std::lock_guard lock(mutex_);
  ++connections_;
}

void LoopbackServer::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// Returns a copy, so the caller can go through it while further requests arrive.
std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool LoopbackServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before the first wait, so requests recorded earlier count and a stray
  // wake-up does no harm.
  return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// The lock is held while the handler runs, so handlers run one at a time even with several
// threads. A handler must not call requests(), set_handler() or the like on this server, because
// the mutex is not recursive. Without a handler the answer is the default Reply, status 200 with
// an empty body.
Reply LoopbackServer::answer(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  recorded_.notify_all();
  return handler_ ? handler_(request) : Reply{};
}

void LoopbackServer::stop() {
  // A second call finds no context and returns, so the destructor may follow an explicit stop().
  if (!io_) return;
  io_->stop();
  // The threads use the context through a raw pointer, so they must have ended before it is
  // destroyed. For the same reason stop() can't be called from a handler: its thread would join
  // itself.
  for (auto& t : threads_) t.join();
  threads_.clear();
  // Destroying the context destroys the suspended sessions, which closes
  // their sockets: a client still waiting sees the connection drop.
  io_.reset();
}

}  // namespace kestrova::loopback

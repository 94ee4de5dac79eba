/*
 * Accepts loopback connections and answers their requests through Api::handle, using coroutines on
 * one io_context. start_server binds the port at once, so that a failure comes back as a value,
 * then spawns accept_loop, which spawns a session or a tls_session for each connection. Both run
 * serve for the request loop and differ in how a connection is opened and closed. The coroutines
 * hold the Api by reference, so it must outlive them.
 */
#include "server.hpp"

#include <chrono>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_generator.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace kestrova::sample {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

template <class Stream>
asio::awaitable<void> serve(Stream& stream, const Api& api) {
  // Kept across requests: a read may take in bytes of the next request, which the following round
  // needs.
  beast::flat_buffer buffer;
  try {
    for (;;) {
      // Idle keep-alive connections are dropped after a while; an answer
      // being written is never cut.
      beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(60));
      http::request<http::string_body> request;
      co_await http::async_read(stream, buffer, request, asio::use_awaitable);
      beast::get_lowest_layer(stream).expires_never();
      http::message_generator answer = api.handle(std::move(request));
      // Has to be read before the answer is moved into the write.
      bool keep_alive = answer.keep_alive();
      co_await beast::async_write(stream, std::move(answer), asio::use_awaitable);
      if (!keep_alive) break;
    }
  } catch (const boost::system::system_error&) {
    // The peer went away or sent garbage; nothing to answer.
  }
}

// Takes the stream by value so that the coroutine owns the socket. serve swallows network errors,
// so the shutdown is reached after those too; its own error is ignored, as the peer may already be
// gone.
asio::awaitable<void> session(beast::tcp_stream stream, const Api& api) {
  co_await serve(stream, api);
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> tls_session(beast::tcp_stream tcp, const Api& api, asio::ssl::context& tls) {
  beast::ssl_stream<beast::tcp_stream> stream(std::move(tcp), tls);
  // Bounds the handshake, so a client that connects and stays silent is dropped; serve then sets
  // its own limits.
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
  // A client that refuses the certificate ends here, before any request.
  auto [handshake_ec] =
      co_await stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
  if (handshake_ec) co_return;
  co_await serve(stream, api);
  // serve may leave the timer off. Without this limit a client that does not reply to the TLS
  // close would keep the coroutine waiting.
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
  co_await stream.async_shutdown(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> accept_loop(tcp::acceptor acceptor, const Api& api, asio::ssl::context* tls) {
  for (;;) {
    // Errors arrive as values here, so one failed accept does not end the loop.
    auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) continue;  // e.g. out of descriptors for a moment
    // Detached sessions let the loop accept the next connection at once.
    if (tls)
      asio::co_spawn(acceptor.get_executor(), tls_session(beast::tcp_stream(std::move(socket)), api, *tls),
                     asio::detached);
    else
      asio::co_spawn(acceptor.get_executor(), session(beast::tcp_stream(std::move(socket)), api), asio::detached);
  }
}

}  // namespace

Expected<asio::ssl::context> tls_server_context(const std::string& certificate_file, const std::string& key_file) {
  asio::ssl::context context(asio::ssl::context::tls_server);
  context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                      asio::ssl::context::no_sslv3);
  boost::system::error_code ec;
  context.use_certificate_chain_file(certificate_file, ec);
  if (ec) return Unexpected("cannot use the certificate " + certificate_file + ": " + ec.message());
  // Loaded after the certificate, so that OpenSSL can refuse a key that does not belong to it.
  context.use_private_key_file(key_file, asio::ssl::context::pem, ec);
  if (ec) return Unexpected("cannot use the key " + key_file + ": " + ec.message());
  return context;
}

Expected<unsigned short> start_server(asio::io_context& io, const Api& api, unsigned short port,
                                      asio::ssl::context* tls) {
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if those before it succeeded, so ec keeps the first failure. The address
  // option has to be set before bind to have an effect.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // Asks the socket for its port, since a request for 0 lets the system choose. Skipped after a
  // failure, because the call would overwrite ec and hide the cause.
  const unsigned short bound = ec ? 0 : acceptor.local_endpoint(ec).port();
  if (ec) return Unexpected("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
  asio::co_spawn(io, accept_loop(std::move(acceptor), api, tls), asio::detached);
  return bound;
}

}  // namespace kestrova::sample

#include "client/request.hpp"

#include "client/exact_json.hpp"
#include "client/key_redaction.hpp"
#include "client/server_url.hpp"
#include "client/tls.hpp"
#include "common/stage_log.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/json/parser.hpp>
#include <boost/system/errc.hpp>
#include <boost/url/parse.hpp>

namespace kestrova::client {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace urls = boost::urls;
namespace json = boost::json;
using tcp = asio::ip::tcp;

constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);

// How much of an answer one read takes at most.
constexpr std::size_t read_chunk = std::size_t{64} * 1024;

Unexpected<FetchError> failure(FailureKind kind, std::string text, std::string detail = {}) {
  return Unexpected(FetchError{kind, std::move(text), std::move(detail)});
}

// "30 s", or "250 ms" below a second.
std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

// A failed step of the exchange: past the deadline whatever the step (the
// stream cancels what is pending when its time is up), else `kind` with what
// failed.
Unexpected<FetchError> step_failed(FailureKind kind, std::string_view what, const boost::system::error_code& ec,
                                   std::chrono::milliseconds limit, std::chrono::steady_clock::time_point deadline) {
  if (ec == beast::error::timeout ||
      (ec == asio::error::operation_aborted && std::chrono::steady_clock::now() >= deadline))
    return failure(FailureKind::timeout, "Request failed: the server did not answer within " + duration_text(limit),
                   duration_text(limit));
  const std::string prefix = kind == FailureKind::bad_answer ? "Parse failed: " : "Request failed: ";
  return failure(kind, prefix + std::string(what) + ": " + ec.message(), ec.message());
}

// 1-based line and column of the byte where decoding stopped.
std::string position(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  auto before = text.substr(0, offset);
  std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  auto last_newline = before.rfind('\n');
  std::size_t column = offset - (last_newline == std::string_view::npos ? 0 : last_newline + 1) + 1;
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string_view server_message(const json::value& document) {
  const auto* object = document.if_object();
  if (!object) return {};
  for (std::string_view name : {"error", "message", "detail"}) {
    const auto* found = object->if_contains(name);
    if (found && found->is_string()) return found->get_string();
  }
  return {};
}

}  // namespace

Expected<void, FetchError> accept_answer(unsigned status, std::string_view reason, const json::value& document,
                                         std::string_view member, std::string_view api_key) {
  if ((status >= 200 && status < 300) || status == 404) return {};
  if (const auto* object = document.if_object()) {
    const auto* found = object->if_contains(member);
    if (found && found->is_array()) return {};
  }
  // The HTTP library stands in the standard phrase when a server leaves it
  // out, and a marker for a status it does not know.
  if (reason == http::obsolete_reason(http::status::unknown)) reason = {};
  // The status, its phrase and the server's message.
  std::string detail = std::to_string(status);
  if (!reason.empty()) detail += " " + without_key(reason, api_key);
  if (auto message = server_message(document); !message.empty()) detail += ": " + without_key(message, api_key);
  const auto kind = status == 401 || status == 403 ? FailureKind::refused_key : FailureKind::server_error;
  std::string text = "Request failed: the server answered " + detail;
  return failure(kind, std::move(text), std::move(detail));
}

namespace {

// The failure of an answer past the size cap or its budget: "Request failed:
// the server's answer is too large (over 32 MiB)".
FetchError too_large_failure(std::string_view why) {
  return FetchError{FailureKind::too_large,
                    "Request failed: the server's answer is too large (" + std::string(why) + ")",
                    "its answer is too large (" + std::string(why) + ")"};
}

}  // namespace

FetchError answer_too_large(std::string_view why) { return too_large_failure(why); }

Expected<json::value, FetchError> parse_answer(std::string_view body, std::string_view member, ItemSink* items) {
  boost::system::error_code ec;
  std::size_t used = 0;
  const auto budget = answer_budget(body.size());
  auto document = items ? parse_exact_streaming(body, max_answer_depth, member, *items, used, ec, budget)
                        : parse_exact(body, max_answer_depth, used, ec, budget);
  if (ec == boost::system::errc::value_too_large)
    return Unexpected(too_large_failure("its values would take over " + std::to_string(budget >> 20) + " MiB"));
  if (ec)
    return failure(FailureKind::bad_answer, "Parse failed: " + ec.message() + " at " + position(body, used),
                   "the answer is not JSON");
  return document;
}

namespace {

std::string over_the_cap() { return "over " + std::to_string(max_answer_bytes >> 20) + " MiB"; }

// The answer to one request, read whole, or why not.
using Answer = Expected<http::response<http::string_body>, FetchError>;

// Sends `message` on a connected (and, for https, handshaken) stream and
// reads the answer.
// Hands the body of an answer whose header is read to `body`, a piece at a
// time; the answer that comes back has the header only.
template <class Stream>
asio::awaitable<Answer> stream_body(Stream& stream, beast::flat_buffer& buffer,
                                    http::response_parser<http::string_body>& header, BodyStream& body,
                                    std::chrono::milliseconds limit, std::chrono::steady_clock::time_point deadline) {
  http::response_parser<http::buffer_body> parser(std::move(header));
  parser.body_limit(boost::none);
  std::vector<char> piece(read_chunk);
  while (!parser.is_done()) {
    parser.get().body().data = piece.data();
    parser.get().body().size = piece.size();
    auto [ec, read] = co_await http::async_read_some(stream, buffer, parser, nothrow);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) co_return step_failed(FailureKind::bad_answer, "cannot read the answer", ec, limit, deadline);
    const auto got = piece.size() - parser.get().body().size;
    if (got == 0) continue;
    auto taken = co_await body.take(std::string_view(piece.data(), got));
    if (!taken) co_return Unexpected(std::move(taken).error());
  }
  co_return http::response<http::string_body>(std::move(parser.get().base()));
}

template <class Stream>
asio::awaitable<Answer> talk(Stream& stream, http::request<http::string_body>& message, std::chrono::milliseconds limit,
                             std::chrono::steady_clock::time_point deadline, BodyStream* body) {
  auto [write_ec, written] = co_await http::async_write(stream, message, nothrow);
  if (write_ec) co_return step_failed(FailureKind::no_answer, "cannot send the request", write_ec, limit, deadline);

  // Beast reads no more than the buffer's free capacity at a time, and at
  // least 512 bytes: an empty buffer would read the answer 512 bytes per
  // system call, each with its own wait and deadline timer.
  beast::flat_buffer buffer;
  buffer.reserve(read_chunk);
  http::response_parser<http::string_body> response;
  response.body_limit(body ? boost::optional<std::uint64_t>() : max_answer_bytes);
  auto [header_ec, header_bytes] = co_await http::async_read_header(stream, buffer, response, nothrow);
  // A Content-Length past the cap fails as soon as the header is read, a
  // longer body as soon as it passes the cap.
  if (header_ec == http::error::body_limit) co_return Unexpected(too_large_failure(over_the_cap()));
  if (header_ec) co_return step_failed(FailureKind::no_answer, "no answer from the server", header_ec, limit, deadline);
  if (body && response.get().result_int() / 100 == 2)
    co_return co_await stream_body(stream, buffer, response, *body, limit, deadline);
  if (body && response.content_length().value_or(0) > max_answer_bytes)
    co_return Unexpected(too_large_failure(over_the_cap()));

  // From here a response has arrived: what goes wrong is the body's fault.
  auto [body_ec, body_bytes] = co_await http::async_read(stream, buffer, response, nothrow);
  if (body_ec == http::error::body_limit) co_return Unexpected(too_large_failure(over_the_cap()));
  if (body_ec) co_return step_failed(FailureKind::bad_answer, "cannot read the answer", body_ec, limit, deadline);
  co_return response.release();
}

// The TLS half of an https exchange over a connected stream: the handshake
// with SNI, the system's verdict on the certificate, the host name and the
// pin, then the request, then the TLS shutdown, all within the deadline. A
// refused certificate ends the exchange before any byte of the request is
// written.
asio::awaitable<Answer> talk_tls(beast::tcp_stream& tcp, const ServerAddress& address, const std::string& pinned,
                                 http::request<http::string_body>& message, std::chrono::milliseconds limit,
                                 std::chrono::steady_clock::time_point deadline, BodyStream* body) {
  beast::ssl_stream<beast::tcp_stream&> stream(tcp, client_tls_context());
  // An address literal is no name to send.
  boost::system::error_code not_literal;
  asio::ip::make_address(address.host, not_literal);
  if (not_literal && !SSL_set_tlsext_host_name(stream.native_handle(), address.host.c_str()))
    co_return failure(FailureKind::bad_url, "Request failed: the server's host name cannot be sent over TLS");
  PeerCheck check{address.host, pinned, true, {}, std::nullopt, {}};
  stream.set_verify_callback([&check](bool preverified, asio::ssl::verify_context& context) {
    return verify_peer(check, preverified, context);
  });

  auto [handshake_ec] = co_await stream.async_handshake(asio::ssl::stream_base::client, nothrow);
  if (handshake_ec && check.trust && !accepted(*check.trust)) {
    const auto kind =
        *check.trust == Trust::changed ? FailureKind::certificate_changed : FailureKind::untrusted_certificate;
    std::string detail = untrusted_text(check);
    FetchError error{kind, "Request failed: " + detail, detail,
                     std::make_shared<const CertificateInfo>(std::move(check.certificate)),
                     *check.trust == Trust::changed ? pinned : std::string()};
    co_return Unexpected(std::move(error));
  }
  if (handshake_ec)
    co_return step_failed(FailureKind::no_answer, "no TLS handshake with the server", handshake_ec, limit, deadline);

  auto answer = co_await talk(stream, message, limit, deadline, body);
  // The answer is whole by now: a server that leaves without its close_notify
  // has cut nothing off.
  if (answer) co_await stream.async_shutdown(nothrow);
  co_return answer;
}

// The request over TLS or in the clear, as the address says.
asio::awaitable<Answer> send(beast::tcp_stream& stream, const ServerAddress& address, const std::string& pinned,
                             http::request<http::string_body>& message, std::chrono::milliseconds limit,
                             std::chrono::steady_clock::time_point deadline, BodyStream* body) {
  if (address.tls) co_return co_await talk_tls(stream, address, pinned, message, limit, deadline, body);
  co_return co_await talk(stream, message, limit, deadline, body);
}

// A name lookup on its way, and the timer the exchange waits on meanwhile:
// the lookup stops it when done, the deadline otherwise.
struct Lookup {
  Lookup(const asio::any_io_executor& executor, std::chrono::steady_clock::time_point deadline)
      : resolver(executor), wake(executor, deadline) {}
  tcp::resolver resolver;
  asio::steady_timer wake;
  boost::system::error_code ec;
  tcp::resolver::results_type endpoints;
  bool done = false;
};

// Wipes the call's own copies of the key (in the URL and beside it) when
// the exchange ends, however it ends.
struct KeyCopies {
  explicit KeyCopies(HttpRequest& request) : request(request) {}
  KeyCopies(const KeyCopies&) = delete;
  KeyCopies& operator=(const KeyCopies&) = delete;
  ~KeyCopies() {
    wipe_text(request.url);
    wipe_text(request.api_key);
  }
  HttpRequest& request;
};

asio::awaitable<Expected<json::value, FetchError>> exchange(HttpRequest request) {
  const KeyCopies wiped{request};
  // The URL text itself never goes into an error: it carries the key.
  const auto address = parse_server_url(request.url);
  if (!address) co_return failure(FailureKind::bad_url, "Request failed: the server URL " + address.error());
  const urls::url_view url = *urls::parse_uri(request.url);
  const auto limit = request.timeout;
  const auto deadline = std::chrono::steady_clock::now() + limit;

  const auto exchange_started = stage_start();
  auto executor = co_await asio::this_coro::executor;
  beast::tcp_stream stream(executor);
  boost::system::error_code connect_ec;
  boost::system::error_code not_literal;
  const auto ip = asio::ip::make_address(address->host, not_literal);
  if (!not_literal) {
    // An address literal (the usual 127.0.0.1) needs no lookup; the resolver
    // would hand the call to its own thread and back for nothing.
    stream.expires_at(deadline);
    std::tie(connect_ec) = co_await stream.async_connect(tcp::endpoint(ip, address->port), nothrow);
  } else {
    // The lookup counts against the deadline. The system's resolver cannot
    // be stopped halfway, so the exchange waits for it only until the
    // deadline; a lookup still running then ends on its own, holding what it
    // needs.
    auto lookup = std::make_shared<Lookup>(executor, deadline);
    lookup->resolver.async_resolve(address->host, std::to_string(address->port),
                                   [lookup](const boost::system::error_code& ec, tcp::resolver::results_type found) {
                                     lookup->ec = ec;
                                     lookup->endpoints = std::move(found);
                                     lookup->done = true;
                                     lookup->wake.cancel();
                                   });
    co_await lookup->wake.async_wait(nothrow);
    if (!lookup->done) {
      lookup->resolver.cancel();
      co_return step_failed(FailureKind::timeout, "", beast::error::timeout, limit, deadline);
    }
    const auto resolve_ec = lookup->ec;
    const auto endpoints = std::move(lookup->endpoints);
    if (resolve_ec)
      co_return step_failed(FailureKind::unknown_host, "cannot resolve the server's host", resolve_ec, limit, deadline);
    stream.expires_at(deadline);
    std::tie(connect_ec, std::ignore) = co_await stream.async_connect(endpoints, nothrow);
  }
  if (connect_ec)
    co_return step_failed(FailureKind::unreachable, "cannot connect to the server", connect_ec, limit, deadline);
  stream.socket().set_option(tcp::no_delay(true), connect_ec);

  bool post = request.method == HttpRequest::Method::post;
  http::request<http::string_body> message(post ? http::verb::post : http::verb::get, url.encoded_target(), 11);
  message.set(http::field::host, url.encoded_host_and_port());
  if (post) {
    message.set(http::field::content_type, "application/json");
    message.body() = std::move(request.json_body);
  }
  message.prepare_payload();

  auto answer =
      co_await send(stream, *address, request.pinned_certificate, message, limit, deadline, request.body_stream);
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  if (!answer) co_return Unexpected(std::move(answer).error());
  end_stage("http", exchange_started);
  const auto parse_started = stage_start();
  const bool streamed = request.body_stream && answer->result_int() / 100 == 2;
  auto outcome =
      streamed ? request.body_stream->finish() : parse_answer(answer->body(), request.answer_member, request.items);
  end_stage("parse", parse_started);
  if (!outcome) co_return Unexpected(std::move(outcome).error());
  auto accepted =
      accept_answer(answer->result_int(), answer->reason(), *outcome, request.answer_member, request.api_key);
  if (!accepted) co_return Unexpected(std::move(accepted).error());
  co_return std::move(*outcome);
}

}  // namespace

asio::awaitable<Expected<json::value, FetchError>> fetch_json(HttpRequest request) {
  // The stream's deadline timer fires on the stream's executor. On a pool of
  // several threads that must be a strand that the exchange itself runs on,
  // or the timer would close the socket while the exchange is still using it.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(strand, exchange(std::move(request)), asio::use_awaitable);
}

}  // namespace kestrova::client

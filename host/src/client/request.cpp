#include "client/request.hpp"

#include "client/exact_json.hpp"
#include "client/key_redaction.hpp"
#include "client/tls.hpp"
#include "client/url_encoding.hpp"
#include "common/server_address.hpp"
#include "common/stage_log.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <tuple>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <openssl/evp.h>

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

// How long the whole exchange may take, and when that time is up.
struct Deadline {
  std::chrono::milliseconds limit;
  std::chrono::steady_clock::time_point at;

  static Deadline after(std::chrono::milliseconds limit) { return {limit, std::chrono::steady_clock::now() + limit}; }
  bool passed() const { return std::chrono::steady_clock::now() >= at; }
};

// A failed step of the exchange: past the deadline whatever the step (the
// stream cancels what is pending when its time is up), else `kind` with what
// failed.
Unexpected<FetchError> step_failed(FailureKind kind, std::string_view what, const boost::system::error_code& ec,
                                   const Deadline& deadline) {
  if (ec == beast::error::timeout || (ec == asio::error::operation_aborted && deadline.passed()))
    return failure(FailureKind::timeout,
                   "Request failed: the server did not answer within " + duration_text(deadline.limit),
                   duration_text(deadline.limit));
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

namespace {

// "Request failed: the server answered 401 Unauthorized: <message>", where
// an empty message leaves its part out.
FetchError status_failure(unsigned status, std::string_view reason, std::string_view message,
                          std::string_view api_key) {
  // The HTTP library stands in the standard phrase when a server leaves it
  // out, and a marker for a status it does not know.
  if (reason == http::obsolete_reason(http::status::unknown)) reason = {};
  // The status, its phrase and the server's message.
  std::string detail = std::to_string(status);
  if (!reason.empty()) detail += " " + without_key(reason, api_key);
  if (!message.empty()) detail += ": " + without_key(message, api_key);
  const auto kind = status == 401 || status == 403 ? FailureKind::refused_key : FailureKind::server_error;
  std::string text = "Request failed: the server answered " + detail;
  return FetchError{kind, std::move(text), std::move(detail)};
}

// "502 Bad Gateway": the status and its phrase, without the key.
std::string status_text(unsigned status, std::string_view reason, std::string_view api_key) {
  if (reason == http::obsolete_reason(http::status::unknown)) reason = {};
  std::string text = std::to_string(status);
  if (!reason.empty()) text += " " + without_key(reason, api_key);
  return text;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

std::size_t find_nocase(std::string_view text, std::string_view what, std::size_t from = 0) {
  for (std::size_t i = from; i + what.size() <= text.size(); ++i)
    if (starts_with_nocase(text.substr(i), what)) return i;
  return std::string_view::npos;
}

// Whether an answer's type says it is a web page.
bool typed_web_page(std::string_view content_type) {
  return starts_with_nocase(content_type, "text/html") || starts_with_nocase(content_type, "application/xhtml");
}

// Whether an answer's body goes to the request's body stream: a list, not
// a web page where the list was expected (a proxy's login page, say), which
// is read whole to be named for what it is.
bool streams_body(unsigned status, std::string_view content_type) {
  return status / 100 == 2 && !typed_web_page(content_type);
}

// Whether the answer is a web page: said so by its type, or a body that
// opens with markup. A body that opens as JSON is read as JSON whatever
// its type says.
bool is_web_page(std::string_view content_type, std::string_view body) {
  const auto first = std::find_if_not(body.begin(), body.end(), is_space);
  if (first != body.end() && (*first == '{' || *first == '[')) return false;
  if (first != body.end() && *first == '<') return true;
  return typed_web_page(content_type);
}

// The scheme and host of a redirect's target: where it goes, without the
// path and query that may carry the key back.
std::string origin_of(std::string_view location) {
  const auto parsed = urls::parse_uri(location);
  if (!parsed || !parsed->has_authority()) return {};
  return std::string(parsed->scheme()) + "://" + std::string(parsed->encoded_host_and_port());
}

// The challenge's scheme and realm, 'Basic realm="Restricted"', on one
// line and short.
std::string challenge_text(std::string_view challenge, std::string_view api_key) {
  std::string text = without_key(challenge.substr(0, 120), api_key);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Written once at start-up, before the worker pool's threads exist; only
// read from then on.
std::string& agent_text() {
  static std::string agent = "Kestrova-Studio";
  return agent;
}

}  // namespace

void install_user_agent(std::uint64_t major, std::uint64_t minor, std::uint64_t patch) {
  agent_text() = "Kestrova-Studio/" + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

const std::string& user_agent() { return agent_text(); }

std::string html_title(std::string_view page) {
  page = page.substr(0, std::size_t{64} * 1024);
  auto open = find_nocase(page, "<title");
  if (open == std::string_view::npos) return {};
  open = page.find('>', open);
  if (open == std::string_view::npos) return {};
  const auto close = find_nocase(page, "</title", open);
  std::string_view raw = page.substr(open + 1, close == std::string_view::npos ? 200 : close - open - 1);
  static const std::pair<std::string_view, std::string_view> entities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&nbsp;", " "}};
  std::string title;
  for (std::size_t i = 0; i < raw.size();) {
    bool replaced = false;
    if (raw[i] == '&') {
      for (const auto& [entity, character] : entities) {
        if (starts_with_nocase(raw.substr(i), entity)) {
          title += character;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (replaced) continue;
    const char c = raw[i++];
    const bool space = is_space(c) || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    if (space) {
      if (!title.empty() && title.back() != ' ') title += ' ';
    } else {
      title += c;
    }
  }
  while (!title.empty() && title.back() == ' ') title.pop_back();
  if (title.size() > 120) {
    // Cut at a character's start, never inside one.
    std::size_t cut = 120;
    while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
    title = title.substr(0, cut) + "\u2026";
  }
  return title;
}

std::optional<FetchError> classify_head(const AnswerHead& head, std::string_view body, std::string_view api_key,
                                        bool login_sent) {
  const unsigned status = head.status;
  const std::string named = status_text(status, head.reason, api_key);
  if (status == 502 || status == 503 || status == 504) {
    return FetchError{FailureKind::gateway_error,
                      "Request failed: something in front of the server answered " + named +
                          "; the analysis server behind it did not answer",
                      named};
  }
  const std::string_view challenge = status == 407   ? head.proxy_authenticate
                                     : status == 401 ? head.www_authenticate
                                                     : std::string_view{};
  if (!challenge.empty()) {
    std::string detail = named + ", " + challenge_text(challenge, api_key);
    std::string text = login_sent
                           ? "Request failed: a proxy in front of the server refused its login (" + detail + ")"
                           : "Request failed: a proxy in front of the server asks for its own login (" + detail + ")";
    FetchError error{FailureKind::proxy_login, std::move(text), std::move(detail)};
    error.login_sent = login_sent;
    return error;
  }
  if (status >= 300 && status < 400) {
    const auto to = origin_of(head.location);
    std::string detail = to.empty() ? named : named + " to " + without_key(to, api_key);
    return FetchError{FailureKind::web_page, "Request failed: the server sent a redirect (" + detail + ")",
                      std::move(detail)};
  }
  if (!is_web_page(head.content_type, body)) return std::nullopt;
  const auto title = without_key(html_title(body), api_key);
  if ((status >= 200 && status < 300) || status == 404) {
    std::string text = "Request failed: the answer was a web page, not JSON";
    if (!title.empty()) text += ": \"" + title + "\"";
    return FetchError{FailureKind::web_page, std::move(text), title};
  }
  // An error page names its status; a title that only repeats it says nothing more.
  const bool says_more = !title.empty() && title.find(std::to_string(status)) == std::string::npos;
  return status_failure(status, head.reason, says_more ? std::string_view(title) : std::string_view{}, api_key);
}

Expected<void, FetchError> accept_answer(unsigned status, std::string_view reason, const json::value& document,
                                         std::string_view member, std::string_view api_key) {
  if ((status >= 200 && status < 300) || status == 404) return {};
  if (const auto* object = document.if_object()) {
    const auto* found = object->if_contains(member);
    if (found && found->is_array()) return {};
  }
  return Unexpected(status_failure(status, reason, server_message(document), api_key));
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
                                    const Deadline& deadline) {
  http::response_parser<http::buffer_body> parser(std::move(header));
  parser.body_limit(boost::none);
  std::vector<char> piece(read_chunk);
  while (!parser.is_done()) {
    parser.get().body().data = piece.data();
    parser.get().body().size = piece.size();
    auto [ec, read] = co_await http::async_read_some(stream, buffer, parser, nothrow);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) co_return step_failed(FailureKind::bad_answer, "cannot read the answer", ec, deadline);
    const auto got = piece.size() - parser.get().body().size;
    if (got == 0) continue;
    auto taken = co_await body.take(std::string_view(piece.data(), got));
    if (!taken) co_return Unexpected(std::move(taken).error());
  }
  co_return http::response<http::string_body>(std::move(parser.get().base()));
}

template <class Stream>
asio::awaitable<Answer> talk(Stream& stream, http::request<http::string_body>& message, const Deadline& deadline,
                             BodyStream* body) {
  auto [write_ec, written] = co_await http::async_write(stream, message, nothrow);
  if (write_ec) co_return step_failed(FailureKind::no_answer, "cannot send the request", write_ec, deadline);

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
  if (header_ec) co_return step_failed(FailureKind::no_answer, "no answer from the server", header_ec, deadline);
  if (body && streams_body(response.get().result_int(), response.get()[http::field::content_type]))
    co_return co_await stream_body(stream, buffer, response, *body, deadline);
  if (body && response.content_length().value_or(0) > max_answer_bytes)
    co_return Unexpected(too_large_failure(over_the_cap()));

  // From here a response has arrived: what goes wrong is the body's fault.
  auto [body_ec, body_bytes] = co_await http::async_read(stream, buffer, response, nothrow);
  if (body_ec == http::error::body_limit) co_return Unexpected(too_large_failure(over_the_cap()));
  if (body_ec) co_return step_failed(FailureKind::bad_answer, "cannot read the answer", body_ec, deadline);
  co_return response.release();
}

// The TLS half of an https exchange over a connected stream: the handshake
// with SNI, the system's verdict on the certificate, the host name and the
// pin, then the request, then the TLS shutdown, all within the deadline. A
// refused certificate ends the exchange before any byte of the request is
// written.
asio::awaitable<Answer> talk_tls(beast::tcp_stream& tcp, const ServerAddress& address, const std::string& pinned,
                                 http::request<http::string_body>& message, const Deadline& deadline,
                                 BodyStream* body) {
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
    co_return step_failed(FailureKind::no_answer, "no TLS handshake with the server", handshake_ec, deadline);

  auto answer = co_await talk(stream, message, deadline, body);
  // The answer is whole by now: a server that leaves without its close_notify
  // has cut nothing off.
  if (answer) co_await stream.async_shutdown(nothrow);
  co_return answer;
}

// The request over TLS or in the clear, as the address says.
asio::awaitable<Answer> send(beast::tcp_stream& stream, const ServerAddress& address, const std::string& pinned,
                             http::request<http::string_body>& message, const Deadline& deadline, BodyStream* body) {
  if (address.tls) co_return co_await talk_tls(stream, address, pinned, message, deadline, body);
  co_return co_await talk(stream, message, deadline, body);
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

// "Basic <base64 of user:password>".
std::string basic_authorization(std::string_view user, std::string_view password) {
  std::string pair = std::string(user) + ":" + std::string(password);
  std::string encoded(4 * ((pair.size() + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                      reinterpret_cast<const unsigned char*>(pair.data()), static_cast<int>(pair.size()));
  encoded.resize(static_cast<std::size_t>(std::max(written, 0)));
  wipe_text(pair);
  std::string header = "Basic " + encoded;
  wipe_text(encoded);
  return header;
}

// Connections a server left open after an answer read whole, for the next
// request to it: the page's own fetch keeps its connection, and a fresh one
// costs a handshake and the server's accept on every call, a good part of a
// small answer's time. Only plain-HTTP GETs keep theirs, a few at a time and
// never longer than servers commonly keep an idle one open. One that the
// server closed meanwhile is found before it is used, or when the request
// on it gets no answer, and the request then goes again on a fresh one.
class IdleConnections {
 public:
  static constexpr std::size_t most = 8;
  static constexpr auto longest = std::chrono::seconds(2);

  struct Kept {
    int descriptor = -1;
    bool v6 = false;
  };

  // An open connection to `where`, or one with no descriptor.
  Kept take(const std::string& where) {
    const std::scoped_lock lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    while (!idle_.empty() && now - idle_.front().since > longest) {
      ::close(idle_.front().kept.descriptor);
      idle_.pop_front();
    }
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
      if (it->where != where) continue;
      const Kept kept = it->kept;
      idle_.erase(std::next(it).base());
      // Anything to read on an idle connection is its end, or bytes no
      // request asked for: either way it is done with.
      pollfd check{kept.descriptor, POLLIN | POLLRDHUP, 0};
      if (::poll(&check, 1, 0) == 0) return kept;
      ::close(kept.descriptor);
      return {};
    }
    return {};
  }

  void keep(std::string where, Kept kept) {
    const std::scoped_lock lock(mutex_);
    if (idle_.size() >= most) {
      ::close(idle_.front().kept.descriptor);
      idle_.pop_front();
    }
    idle_.push_back({std::move(where), kept, std::chrono::steady_clock::now()});
  }

 private:
  struct Idle {
    std::string where;
    Kept kept;
    std::chrono::steady_clock::time_point since;
  };
  std::mutex mutex_;
  std::deque<Idle> idle_;
};

IdleConnections& idle_connections() {
  static IdleConnections connections;
  return connections;
}

// Wipes the call's own copies of the key (in the URL and beside it) when
// the exchange ends, however it ends.
struct KeyCopies {
  explicit KeyCopies(HttpRequest& request) : request(request) {}
  KeyCopies(const KeyCopies&) = delete;
  KeyCopies& operator=(const KeyCopies&) = delete;
  ~KeyCopies() {
    wipe_text(request.api_key);
    wipe_text(request.proxy.password);
    for (auto& header : request.proxy.headers) wipe_text(header.value);
  }
  HttpRequest& request;
};

// A fresh connection to the server, within the deadline.
asio::awaitable<Expected<void, FetchError>> connect_to(beast::tcp_stream& stream, const ServerAddress& address,
                                                       const Deadline& deadline) {
  auto executor = stream.get_executor();
  boost::system::error_code connect_ec;
  boost::system::error_code not_literal;
  const auto ip = asio::ip::make_address(address.host, not_literal);
  if (!not_literal) {
    // An address literal (the usual 127.0.0.1) needs no lookup; the resolver
    // would hand the call to its own thread and back for nothing.
    stream.expires_at(deadline.at);
    std::tie(connect_ec) = co_await stream.async_connect(tcp::endpoint(ip, address.port), nothrow);
  } else {
    // The lookup counts against the deadline. The system's resolver cannot
    // be stopped halfway, so the exchange waits for it only until the
    // deadline; a lookup still running then ends on its own, holding what it
    // needs.
    auto lookup = std::make_shared<Lookup>(executor, deadline.at);
    lookup->resolver.async_resolve(address.host, std::to_string(address.port),
                                   [lookup](const boost::system::error_code& ec, tcp::resolver::results_type found) {
                                     lookup->ec = ec;
                                     lookup->endpoints = std::move(found);
                                     lookup->done = true;
                                     lookup->wake.cancel();
                                   });
    co_await lookup->wake.async_wait(nothrow);
    if (!lookup->done) {
      lookup->resolver.cancel();
      co_return step_failed(FailureKind::timeout, "", beast::error::timeout, deadline);
    }
    const auto resolve_ec = lookup->ec;
    const auto endpoints = std::move(lookup->endpoints);
    if (resolve_ec)
      co_return step_failed(FailureKind::unknown_host, "cannot resolve the server's host", resolve_ec, deadline);
    stream.expires_at(deadline.at);
    std::tie(connect_ec, std::ignore) = co_await stream.async_connect(endpoints, nothrow);
  }
  if (connect_ec) co_return step_failed(FailureKind::unreachable, "cannot connect to the server", connect_ec, deadline);
  stream.socket().set_option(tcp::no_delay(true), connect_ec);
  co_return Expected<void, FetchError>{};
}

// The request on the connection in `stream`. On a kept connection that the
// server had let go it goes again on a fresh one: nothing of an answer came,
// so nothing is taken twice.
asio::awaitable<Answer> send_on(beast::tcp_stream& stream, bool reused, const ServerAddress& address,
                                const std::string& pinned, http::request<http::string_body>& message,
                                const Deadline& deadline, BodyStream* body) {
  auto answer = co_await send(stream, address, pinned, message, deadline, body);
  if (!reused || answer || answer.error().kind != FailureKind::no_answer) co_return answer;
  boost::system::error_code ignored;
  stream.socket().close(ignored);
  if (auto connected = co_await connect_to(stream, address, deadline); !connected)
    co_return Unexpected(std::move(connected).error());
  co_return co_await send(stream, address, pinned, message, deadline, body);
}

asio::awaitable<Expected<json::value, FetchError>> exchange(HttpRequest request) {
  const KeyCopies wiped{request};
  const auto& address = request.address;
  if (!address) co_return failure(FailureKind::bad_url, "Request failed: the server URL " + address.error());
  const auto deadline = Deadline::after(request.timeout);

  const auto exchange_started = stage_start();
  auto executor = co_await asio::this_coro::executor;
  beast::tcp_stream stream(executor);
  const bool keepable = !address->tls && request.method == HttpRequest::Method::get;
  const auto where = address->host + ' ' + std::to_string(address->port);
  const auto kept = keepable ? idle_connections().take(where) : IdleConnections::Kept{};
  bool reused = false;
  if (kept.descriptor >= 0) {
    boost::system::error_code assign_ec;
    stream.socket().assign(kept.v6 ? tcp::v6() : tcp::v4(), kept.descriptor, assign_ec);
    reused = !assign_ec;
    if (!reused) ::close(kept.descriptor);
  }
  if (reused) {
    stream.expires_at(deadline.at);
  } else if (auto connected = co_await connect_to(stream, *address, deadline); !connected) {
    co_return Unexpected(std::move(connected).error());
  }

  bool post = request.method == HttpRequest::Method::post;
  // The only text that holds the key, put together here and wiped once sent.
  std::string target = request.written_target();
  http::request<http::string_body> message(post ? http::verb::post : http::verb::get, target, 11);
  wipe_text(target);
  message.set(http::field::host, address->host_and_port);
  message.set(http::field::user_agent, user_agent());
  // A proxy's headers first, so that none of them can stand in for the ones
  // the request itself needs (names are checked when they are saved).
  for (const auto& header : request.proxy.headers) message.set(header.name, header.value);
  const bool login = !request.proxy.user.empty() || !request.proxy.password.empty();
  if (login) message.set(http::field::authorization, basic_authorization(request.proxy.user, request.proxy.password));
  if (post) {
    message.set(http::field::content_type, "application/json");
    message.body() = std::move(request.json_body);
  }
  message.prepare_payload();

  auto answer =
      co_await send_on(stream, reused, *address, request.pinned_certificate, message, deadline, request.body_stream);
  boost::system::error_code ignored;
  // A body that ends where the connection does leaves nothing to keep.
  if (answer && keepable && answer->keep_alive() && (answer->has_content_length() || answer->chunked())) {
    const bool v6 = stream.socket().local_endpoint(ignored).address().is_v6();
    const auto descriptor = stream.socket().release(ignored);
    if (!ignored) idle_connections().keep(where, {descriptor, v6});
  } else {
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  }
  if (!answer) co_return Unexpected(std::move(answer).error());
  end_stage("http", exchange_started);
  // The status and headers are weighed first: a proxy's error page is no
  // answer to decode.
  const AnswerHead head{answer->result_int(),
                        answer->reason(),
                        (*answer)[http::field::content_type],
                        (*answer)[http::field::www_authenticate],
                        (*answer)[http::field::proxy_authenticate],
                        (*answer)[http::field::location]};
  if (auto early = classify_head(head, answer->body(), request.api_key, login)) co_return Unexpected(*std::move(early));
  const auto parse_started = stage_start();
  const bool streamed = request.body_stream && streams_body(head.status, head.content_type);
  auto outcome =
      streamed ? request.body_stream->finish() : parse_answer(answer->body(), request.answer_member, request.items);
  end_stage("parse", parse_started);
  const bool readable_status = (head.status >= 200 && head.status < 300) || head.status == 404;
  // A refusal whose body does not decode is named by its status alone.
  if (!outcome && !readable_status && outcome.error().kind == FailureKind::bad_answer)
    co_return Unexpected(status_failure(head.status, head.reason, {}, request.api_key));
  if (!outcome) co_return Unexpected(std::move(outcome).error());
  auto accepted =
      accept_answer(answer->result_int(), answer->reason(), *outcome, request.answer_member, request.api_key);
  if (!accepted) co_return Unexpected(std::move(accepted).error());
  co_return std::move(*outcome);
}

}  // namespace

std::string HttpRequest::written_target() const {
  const std::string_view whole = target;
  const auto query = whole.find('?');
  std::string written(whole.substr(0, query));
  written += "?api_key=";
  written += query_value(api_key);
  if (query != std::string_view::npos) {
    written += '&';
    written += whole.substr(query + 1);
  }
  return written;
}

HttpRequest server_request(const ServerSettings& settings, std::string target) {
  HttpRequest request;
  request.address = parse_server_url(settings.base_url);
  request.target = std::move(target);
  request.api_key = settings.api_key;
  request.timeout = settings.list_timeout;
  if (request.address && request.address->tls) {
    const auto trusted = settings.trusted_certificates.find(trust_key(*request.address));
    if (trusted != settings.trusted_certificates.end()) request.pinned_certificate = trusted->second.sha256;
  }
  request.proxy = settings.proxy;
  return request;
}

asio::awaitable<Expected<json::value, FetchError>> fetch_json(HttpRequest request) {
  // The stream's deadline timer fires on the stream's executor. On a pool of
  // several threads that must be a strand that the exchange itself runs on,
  // or the timer would close the socket while the exchange is still using it.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(strand, exchange(std::move(request)), asio::use_awaitable);
}

}  // namespace kestrova::client

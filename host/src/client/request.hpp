#pragma once

// The one request sequence every command shares: send one HTTP request (a
// plain-HTTP GET on a connection the server kept open after an earlier
// answer, when there is one; otherwise on a fresh connection), read the whole
// answer and decode it as JSON. Failures come back as the texts the page
// shows, "Request failed: ..." or "Parse failed: ...".

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "client/exact_json.hpp"
#include "client/proxy_access.hpp"
#include "client/settings.hpp"
#include "client/tls.hpp"
#include "common/expected.hpp"
#include "common/failure_kind.hpp"
#include "common/server_address.hpp"

namespace kestrova::client {

// Answers are read whole, so their size is capped. The largest real answer
// is the whole library: 100,000 files at about 166 bytes each as a server
// writes them (a 36-character uuid, a name of about 15 characters, a size, a
// time and a flag) come to 16.6 MB. The cap leaves twice that, room for
// names of some 190 characters on average, and refuses anything beyond.
inline constexpr std::size_t max_answer_bytes = 32u << 20;

// What the values and the list for the page built from one answer may take
// beside its body: three times the body, and a little more for small
// answers, so that one answer never takes much more than four times its size
// however its values are shaped. A real list takes about its body once more.
constexpr std::size_t answer_budget(std::size_t body_bytes) { return 3 * body_bytes + (1u << 20); }

// A real answer nests three levels deep; the JSON library's default of 32
// would still reject perfectly valid documents from a richer server.
inline constexpr std::size_t max_answer_depth = 1000;

struct FetchError {
  FailureKind kind;
  std::string text;  // "Request failed: ..." or "Parse failed: ..."
  // What went wrong without the lead-in, never the key: the network error,
  // the server's status and message, for a time-out the limit ("30 s"), or
  // "its answer is too large".
  std::string detail;
  // For a certificate that was refused: the server's own, and the SHA-256 of
  // the one trusted before when it changed.
  std::shared_ptr<const CertificateInfo> certificate{};
  std::string pinned_sha256{};
  // proxy_login: a login was sent with the request, and refused.
  bool login_sent = false;
};

// "Kestrova-Studio/0.1.0": the User-Agent of every request. Set once at
// start-up from the package's version, before any request is made; until
// then requests go as "Kestrova-Studio".
void install_user_agent(std::uint64_t major, std::uint64_t minor, std::uint64_t patch);
const std::string& user_agent();

// What an answer's status line and headers say, read before its body.
struct AnswerHead {
  unsigned status = 200;
  std::string_view reason;
  std::string_view content_type;
  std::string_view www_authenticate;
  std::string_view proxy_authenticate;
  std::string_view location;
};

// The failure an answer stands for before its body is decoded as JSON, or
// none when the body is to be decoded: a 502, 503 or 504 (gateway_error), a
// 401 or 407 asking for a login (proxy_login), a redirect or a web page
// where JSON was expected (web_page, naming the page's <title>), or an HTML
// error page, named by its status as accept_answer would. `login_sent`
// says whether the request carried a login.
std::optional<FetchError> classify_head(const AnswerHead& head, std::string_view body, std::string_view api_key,
                                        bool login_sent);

// The text of an HTML page's <title>, on one line, entities decoded, at
// most 120 characters; empty without one.
std::string html_title(std::string_view page);

// Takes a 2xx answer's body piece by piece as it arrives, instead of the
// body being read whole: however long the answer, only a piece is held.
struct BodyStream {
  virtual ~BodyStream() = default;
  // The next piece, in order; a failure ends the exchange with it. The
  // exchange's deadline keeps running while this waits.
  virtual boost::asio::awaitable<Expected<void, FetchError>> take(std::string_view piece) = 0;
  // After the last piece: the answer's document, or why not.
  virtual Expected<boost::json::value, FetchError> finish() = 0;
};

struct HttpRequest {
  enum class Method { get, post } method = Method::get;
  // Where it goes: the server's address, read from the settings once, and
  // the path with its query, without the key: "/api/v1/files/scan?page_size=1".
  Expected<ServerAddress> address = Unexpected(std::string("is not set"));
  std::string target;
  std::string json_body;  // sent as application/json with a POST
  // The top-level member that holds the answer's list. A non-2xx answer
  // without it is the server saying no, not an empty list.
  std::string_view answer_member;
  // With a sink, the items of the list under `answer_member` go to it one at
  // a time as the answer is parsed, and the document that comes back holds
  // an empty list there: a large list is never held as JSON values.
  ItemSink* items = nullptr;
  // With a body stream, a 2xx answer's body goes there instead, with no
  // size cap: the stream bounds what it takes. Other answers are read whole.
  BodyStream* body_stream = nullptr;
  // Sent first in the query as api_key=..., as docs/architecture.md ("The
  // key in URLs") says, and kept out of every error text, even when the
  // server echoes it back.
  std::string api_key;
  // https: the SHA-256 of the certificate a person trusted for this address,
  // accepted though the system does not vouch for it; empty for none.
  std::string pinned_certificate;
  // The longest the whole exchange may take, from connecting to the last
  // byte of the answer.
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  // The login and headers a proxy in front of the server asks for.
  ProxyAccess proxy{};

  // The target as it is written on the wire: the path, then the key, then
  // the rest of the query.
  std::string written_target() const;
};

// A request to the server `settings` name, for `target` (path and query,
// without the key): its address read, its key, its time limit, and the
// certificate and proxy access the settings hold for it.
HttpRequest server_request(const ServerSettings& settings, std::string target);

// The decoded document, or why not. A request past its time limit fails with
// "Request failed: the server did not answer within 30 s".
boost::asio::awaitable<Expected<boost::json::value, FetchError>> fetch_json(HttpRequest request);

// Whether a decoded answer is to be read: a 2xx, a 404 ("nothing there") and
// any answer that carries `member` as an array are. Otherwise the failure it
// stands for, "Request failed: the server answered 401 Unauthorized",
// followed by ": " and the server's own message when the document is an
// object with a string `error`, `message` or `detail`; refused_key for a 401
// or 403, server_error for any other status.
Expected<void, FetchError> accept_answer(unsigned status, std::string_view reason, const boost::json::value& document,
                                         std::string_view member, std::string_view api_key);

// The too_large failure: "Request failed: the server's answer is too large
// (<why>)".
FetchError answer_too_large(std::string_view why);

// "Parse failed: <reason> at line L column C" (bad_answer) on failure, or
// too_large when the values pass answer_budget(body.size()). With `items`,
// the list under `member` goes to it item by item (see HttpRequest::items).
Expected<boost::json::value, FetchError> parse_answer(std::string_view body, std::string_view member = {},
                                                      ItemSink* items = nullptr);

}  // namespace kestrova::client

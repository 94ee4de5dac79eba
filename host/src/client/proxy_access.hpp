#pragma once

// What a proxy in front of the analysis server asks of every request: an
// HTTP Basic login and headers of its own, and the rules a header must keep
// to be sent at all.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::client {

// One extra header sent with every request to the server, for a proxy in
// front of it (an access proxy's service token, say).
struct ProxyHeader {
  std::string name;
  std::string value;
  friend bool operator==(const ProxyHeader&, const ProxyHeader&) = default;
};

// What a proxy in front of the server asks of every request: an HTTP Basic
// login and headers of its own. Secrets all: kept in the keyring, never in
// a file, a text or a log.
struct ProxyAccess {
  std::string user;
  std::string password;
  std::vector<ProxyHeader> headers;
  bool empty() const { return user.empty() && password.empty() && headers.empty(); }
  friend bool operator==(const ProxyAccess&, const ProxyAccess&) = default;
};

// The longest header name, value and user name or password taken, and the
// most headers: what any proxy's token or login needs, and far below what a
// server accepts in one request's head.
inline constexpr std::size_t max_proxy_name = 100;
inline constexpr std::size_t max_proxy_value = 4096;
inline constexpr std::size_t max_proxy_headers = 20;

// Why a header cannot be sent, worded for the form; none when it can. A
// name is an HTTP token (letters, digits and !#$%&'*+-.^_`|~), never one the
// request sets itself (Host, Content-Length, Transfer-Encoding, Connection,
// User-Agent, Authorization with a login given, Content-Type, Upgrade,
// Expect, TE, Trailer, Keep-Alive, Proxy-Connection, Cookie2) nor
// Proxy-Authorization; a value has no line break nor other control
// character but a tab. Both have a sane size.
std::optional<std::string> proxy_header_fault(std::string_view name, std::string_view value, bool with_login);

// The same for the whole of `access`: every header, names once each, the
// login's user name without a colon or control character.
std::optional<std::string> proxy_access_fault(const ProxyAccess& access);

// A change to the proxy's access as the form sends it: a value left out
// (nullopt) keeps the one in use, so the page never needs to be handed a
// secret to send it back unchanged.
struct ProxyAccessEdit {
  struct Header {
    std::string name;
    std::optional<std::string> value;  // none: the value in use for that name
  };
  std::string user;
  std::optional<std::string> password;  // none: the password in use
  std::vector<Header> headers;
};

// The access `edit` makes of `in_use`. A header kept without a value takes
// the value of the header of that name (in any case) in use, and is left
// out when there is none; a password kept without a value, likewise.
ProxyAccess apply_edit(const ProxyAccess& in_use, const ProxyAccessEdit& edit);

// The access as the one text the keyring keeps, and back; nothing when the
// text is not one this program wrote.
std::string proxy_access_secret(const ProxyAccess& access);
std::optional<ProxyAccess> read_proxy_access_secret(std::string_view secret);

}  // namespace kestrova::client

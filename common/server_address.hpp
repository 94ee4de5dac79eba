#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace kestrova {

// Where a server URL points.
struct ServerAddress {
  bool tls = false;           // https://: the exchange goes over TLS
  std::string host;           // as the URL has it, brackets of an IPv6 literal removed
  std::uint16_t port = 80;    // 80 (http) or 443 (https) when the URL names none
  std::string host_and_port;  // as written in the URL, for messages: "127.0.0.1:3002"
  bool has_path = false;      // a path beyond "/", a query or a fragment
};

// An http:// or https:// URL with a host and, when it names a port, a port
// number up to 65535. The error is a fault to follow what the URL came from:
// "is not an http:// or https:// URL with a host".
Expected<ServerAddress> parse_server_url(std::string_view text);

// What a certificate's trust is kept under: the host in lower case and the
// port, always written ("analysis.example:443", "[::1]:8443").
std::string trust_key(const ServerAddress& address);

// The host a trust key names ("[::1]:8443" gives "::1"); empty for a key
// trust_key could not have written.
std::string trust_key_host(std::string_view key);

// 127.0.0.0/8, ::1 and "localhost": an exchange that never leaves the machine.
bool is_loopback_host(std::string_view host);

// The same fault with an example, for the settings a person writes.
inline constexpr std::string_view url_fault =
    "is not an http:// or https:// URL with a host (for example http://127.0.0.1:3002)";

}  // namespace kestrova

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace kestrova::client {

// Where a server URL points.
struct ServerAddress {
  std::string host;           // as the URL has it, brackets of an IPv6 literal removed
  std::uint16_t port = 80;    // 80 when the URL names none
  std::string host_and_port;  // as written in the URL, for messages: "127.0.0.1:3002"
  bool has_path = false;      // a path beyond "/", a query or a fragment
};

// A plain http:// URL with a host and, when it names a port, a port number
// up to 65535. The error is a fault to follow what the URL came from: "is not
// an http:// URL with a host".
Expected<ServerAddress> parse_http_url(std::string_view text);

// The same fault with an example, for the settings a person writes.
inline constexpr std::string_view url_fault = "is not an http:// URL with a host (for example http://127.0.0.1:3002)";

}  // namespace kestrova::client

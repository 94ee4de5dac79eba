#include "common/server_address.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>

namespace kestrova {

Expected<ServerAddress> parse_server_url(std::string_view text) {
  const auto url = boost::urls::parse_uri(text);
  const auto fault = [] { return Unexpected(std::string("is not an http:// or https:// URL with a host")); };
  if (!url || url->host_address().empty()) return fault();
  ServerAddress address;
  if (url->scheme_id() == boost::urls::scheme::https) {
    address.tls = true;
    address.port = 443;
  } else if (url->scheme_id() != boost::urls::scheme::http) {
    return fault();
  }
  address.host = url->host_address();
  address.host_and_port = url->encoded_host_and_port();
  if (url->has_port()) {
    const auto port = url->port();
    unsigned long number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The whole port must be digits, so an empty one fails too. The range is checked before the
    // cast, which would turn 65536 into 0.
    if (ec != std::errc() || end != port.data() + port.size() || number > 65535) return fault();
    address.port = static_cast<std::uint16_t>(number);
  }
  const auto path = url->encoded_path();
  // A login before the host counts as well, so trust_key_host turns down "me@host:443".
  address.has_path = !(path.empty() || path == "/") || url->has_query() || url->has_fragment() || url->has_userinfo();
  return address;
}

std::string trust_key(const ServerAddress& address) {
  std::string host = address.host;
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  // Only an IPv6 literal holds a colon; brackets keep its end apart from the port.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + std::to_string(address.port);
}

std::string trust_key_host(std::string_view key) {
  const auto address = parse_server_url("https://" + std::string(key));
  return address && !address->has_path ? address->host : std::string();
}

bool is_loopback_host(std::string_view host) {
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "localhost" || lower == "localhost.") return true;
  boost::system::error_code not_literal;
  const auto ip = boost::asio::ip::make_address(lower, not_literal);
  if (not_literal) return false;
  // Byte 12 is the first of the embedded IPv4 address.
  if (ip.is_v6() && ip.to_v6().is_v4_mapped()) return ip.to_v6().to_bytes()[12] == 127;  // ::ffff:127.x.y.z
  return ip.is_loopback();
}

}  // namespace kestrova

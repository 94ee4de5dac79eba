/*
 * Turns a server URL into a ServerAddress, answering with the same fault text whichever check
 * fails.
 */
#include "client/server_url.hpp"

#include <charconv>
#include <system_error>

#include <boost/url/parse.hpp>

namespace kestrova::client {

Expected<ServerAddress> parse_http_url(std::string_view text) {
  const auto url = boost::urls::parse_uri(text);
  if (!url || url->scheme_id() != boost::urls::scheme::http || url->host_address().empty())
    return Unexpected(std::string("is not an http:// URL with a host"));
  ServerAddress address;
  address.host = url->host_address();
  address.host_and_port = url->encoded_host_and_port();
  if (url->has_port()) {
    const auto port = url->port();
    // Wider than the 16-bit field, so 65536 is read whole and refused below; the cast alone would
    // wrap it to 0.
    unsigned long number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec != std::errc() || end != port.data() + port.size() || number > 65535)
      return Unexpected(std::string("is not an http:// URL with a host"));
    address.port = static_cast<std::uint16_t>(number);
  }
  const auto path = url->encoded_path();
  address.has_path = !(path.empty() || path == "/") || url->has_query() || url->has_fragment() || url->has_userinfo();
  return address;
}

}  // namespace kestrova::client

/*
 * Checks what was typed on the form before any request is made. Each function returns the first
 * fault as translated text, or nothing when the value passes; save_connection turns that text into
 * a problem and stops there.
 */
#include "client/connection_validation.hpp"

#include <algorithm>

#include "common/server_address.hpp"
#include "common/translation.hpp"

namespace kestrova::client {
namespace {

// Takes an unsigned char so that UTF-8 bytes above 0x7f are not negative and mistaken for control
// characters.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

// Empty text must be refused here, as save_connection reads the last character right after.
std::optional<std::string> server_url_fault(std::string_view text) {
  const auto with_example = [](const char* fault) { return fill(fault, {{"example", "http://127.0.0.1:3002"}}); };
  if (text.empty()) return with_example(tr("Enter the server's address (for example {example})."));
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || is_control(c); }))
    return std::string(tr("The address must not contain spaces."));
  if (text.find("://") == std::string_view::npos)
    return with_example(tr("The address needs its scheme: http:// or https:// (for example {example})."));
  const auto address = parse_server_url(text);
  if (!address) {
    const auto authority = text.substr(text.find("://") + 3);
    if (authority.find(':') != std::string_view::npos)
      return std::string(tr("The port must be a number from 0 to 65535."));
    return with_example(tr("Write the address as http://host:port or https://host:port (for example {example})."));
  }
  if (address->has_path)
    return with_example(tr("Write only the scheme, host and port, with no path (for example {example})."));
  return std::nullopt;
}

std::optional<std::string> api_key_fault(std::string_view key) {
  if (key.empty()) return std::string(tr("Enter the server's API key."));
  // Counts bytes, not characters: 4096 pass, 4097 do not.
  if (key.size() > max_key_bytes) return std::string(tr("The key is longer than 4 KB."));
  if (std::any_of(key.begin(), key.end(), [](unsigned char c) { return is_control(c); }))
    return std::string(tr("The key holds a control character."));
  return std::nullopt;
}

}  // namespace kestrova::client

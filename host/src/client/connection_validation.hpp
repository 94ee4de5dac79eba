#pragma once

// What the connection form accepts: an address and a key are checked here
// before any request is made with them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::client {

// Keys longer than this are refused on the form: real ones have 58 characters.
inline constexpr std::size_t max_key_bytes = 4096;

// What is wrong with an address or key typed on the form, or nothing.
std::optional<std::string> server_url_fault(std::string_view text);
std::optional<std::string> api_key_fault(std::string_view key);

}  // namespace kestrova::client

#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/assets.hpp"

namespace kestrova::app {

// The page is served from this scheme and origin; nothing else may reach the
// command bridge.
inline constexpr std::string_view page_scheme = "kestrova";
inline constexpr std::string_view page_origin = "kestrova://localhost";

// True when `uri` is the page origin itself or a location inside it.
bool is_page_origin(std::string_view uri);

struct PageResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type first
  std::string body;
};

// Answers one request of the page scheme from the embedded assets. Paths that
// name no asset get the document, so history routes survive a reload.
PageResponse serve_page_request(const AssetSet& assets, std::string_view address);

// Valid UTF-8 passes unchanged; every invalid sequence becomes U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

}  // namespace kestrova::app

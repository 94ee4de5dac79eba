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

// The Content-Security-Policy of every page response. The page runs only its
// own script files (no inline script, no eval) and loads images and media
// only from its own scheme and from the origin of `server_url`, the analysis
// server in use; it connects nowhere else. An address that is no server URL
// admits no media at all.
std::string content_security_policy(std::string_view server_url);

// Answers one request of the page scheme from the embedded assets, under the
// policy for `server_url`. Paths that name no asset get the document, so
// history routes survive a reload.
PageResponse serve_page_request(const AssetSet& assets, std::string_view address, std::string_view server_url);

// Valid UTF-8 passes unchanged; every invalid sequence becomes U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

}  // namespace kestrova::app

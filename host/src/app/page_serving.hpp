#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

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

// A command call whose answer the page reads as a stream from its own
// scheme rather than through the script bridge:
// kestrova://localhost/_call/NAME?args=ARGS, ARGS the call's arguments as a
// percent-encoded JSON object. Nothing when the address is not one.
struct StreamedCall {
  std::string name;
  boost::json::value args;
};
inline constexpr std::string_view streamed_call_path = "/_call/";
std::optional<StreamedCall> streamed_call(std::string_view address);

// How far the page has read a streamed call's pieces:
// kestrova://localhost/_read/NAME?bytes=N, NAME the name the stream gave
// itself. Nothing when the address is not one.
struct PiecesRead {
  std::string name;
  std::uint64_t bytes = 0;
};
inline constexpr std::string_view pieces_read_path = "/_read/";
std::optional<PiecesRead> pieces_read(std::string_view address);

// Valid UTF-8 passes unchanged; every invalid sequence becomes U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

}  // namespace kestrova::app

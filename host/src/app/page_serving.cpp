#include "app/page_serving.hpp"

#include "app/content_type.hpp"
#include "app/log.hpp"
#include "common/server_address.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>

#include <boost/json/parse.hpp>

namespace kestrova::app {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string with_leading_slash(const std::string& candidate) {
  return candidate.starts_with('/') ? candidate : "/" + candidate;
}

// The server's origin as a policy source. A policy cannot name an IPv6
// literal, so for one only the scheme and the port are kept.
std::string server_source(std::string_view server_url) {
  const auto address = parse_server_url(server_url);
  if (!address) return {};
  std::string host = address->host;
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  if (host.find(':') != std::string::npos) host = "*";
  const bool default_port = address->port == (address->tls ? 443 : 80);
  return std::string(address->tls ? "https://" : "http://") + host +
         (default_port ? "" : ":" + std::to_string(address->port));
}

}  // namespace

std::string content_security_policy(std::string_view server_url) {
  const auto server = server_source(server_url);
  const std::string media = server.empty() ? "'none'" : server;
  // connect-src 'self' is for the build's module-preload helper, which
  // fetches script files of the page itself; the scheme serves nothing else.
  // The bridge benchmark's own build lets the page fetch from the server
  // too, to time the bridge against the page's own fetch of one answer.
#ifdef KESTROVA_BENCH_PAGE_FETCH
  const std::string connect = server.empty() ? "'self'" : "'self' " + server;
#else
  const std::string connect = "'self'";
#endif
  return "default-src 'none'; script-src 'self'; worker-src 'self'; style-src 'self'; img-src 'self'" +
         (server.empty() ? std::string() : " " + server) + "; media-src " + media + "; connect-src " + connect +
         "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

std::optional<StreamedCall> streamed_call(std::string_view address) {
  if (!address.starts_with(page_origin)) return std::nullopt;
  auto rest = address.substr(page_origin.size());
  if (!rest.starts_with(streamed_call_path)) return std::nullopt;
  rest.remove_prefix(streamed_call_path.size());
  rest = rest.substr(0, rest.find('#'));
  const auto query = rest.find('?');
  StreamedCall call{std::string(rest.substr(0, query)), boost::json::object()};
  if (call.name.empty() || call.name.find_first_of("/%") != std::string::npos) return std::nullopt;
  if (query == std::string_view::npos) return call;
  constexpr std::string_view key = "args=";
  auto params = rest.substr(query + 1);
  if (!params.starts_with(key)) return std::nullopt;
  params.remove_prefix(key.size());
  boost::system::error_code ec;
  auto args = boost::json::parse(percent_decode(params.substr(0, params.find('&'))), ec);
  if (ec || !args.is_object()) return std::nullopt;
  call.args = std::move(args);
  return call;
}

std::optional<PiecesRead> pieces_read(std::string_view address) {
  if (!address.starts_with(page_origin)) return std::nullopt;
  auto rest = address.substr(page_origin.size());
  if (!rest.starts_with(pieces_read_path)) return std::nullopt;
  rest.remove_prefix(pieces_read_path.size());
  const auto query = rest.find('?');
  if (query == std::string_view::npos) return std::nullopt;
  PiecesRead read{std::string(rest.substr(0, query))};
  constexpr std::string_view key = "bytes=";
  auto count = rest.substr(query + 1);
  if (read.name.empty() || read.name.find_first_of("/%&") != std::string::npos || !count.starts_with(key))
    return std::nullopt;
  count.remove_prefix(key.size());
  const auto* const end = count.data() + count.size();
  const auto [stop, ec] = std::from_chars(count.data(), end, read.bytes);
  if (ec != std::errc() || stop != end) return std::nullopt;
  return read;
}

bool is_page_origin(std::string_view uri) {
  if (!uri.starts_with(page_origin)) return false;
  const auto rest = uri.substr(page_origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string sanitize_utf8(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (c < 0x80)
      length = 1;
    else if (c >= 0xC2 && c <= 0xDF)
      length = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
      length = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
      length = 4, min = 0x10000;

    bool valid = length != 0 && i + length <= bytes.size();
    std::uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    valid = valid && code >= min && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (valid) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      // Skip the lead byte and any continuation bytes that belong to the
      // broken sequence, so one bad sequence yields one replacement.
      out += replacement;
      ++i;
      while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80 && length > 1) ++i, --length;
    }
  }
  return out;
}

PageResponse serve_page_request(const AssetSet& assets, std::string_view address, std::string_view server_url) {
  // The query and the fragment play no part in choosing the file.
  address = address.substr(0, address.find_first_of("?#"));

  // Keep what follows the origin, without one trailing "/".
  std::string_view rest;
  if (address.starts_with(page_origin) && address.size() > page_origin.size())
    rest = address.substr(page_origin.size());
  if (rest.ends_with('/')) rest.remove_suffix(1);

  // Percent-decode the path into valid UTF-8; the bare origin asks for the
  // document, and a leading "/" is no part of an asset's name.
  std::string path = sanitize_utf8(percent_decode(rest));
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  // Try the path itself, then the usual page-file spellings, then the document.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  std::optional<std::string> body;
  std::string key;
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    if (i > 0) log(LogLevel::debug, "Asset `" + path + "` not found; fallback to " + candidates[i]);
    key = with_leading_slash(candidates[i]);
    if ((body = assets.find_asset(key))) break;
  }

  PageResponse response;
  if (!body) {
    log(LogLevel::error, "asset not found: " + path);
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"},
                        {"Access-Control-Allow-Origin", std::string(page_origin)},
                        {"Content-Security-Policy", content_security_policy(server_url)}};
    response.body = "asset not found: " + path;
    return response;
  }

  // Documents go out as UTF-8 text; the type follows the bytes first and
  // the requested path (not the fallback key) second.
  if (key.ends_with(".html")) *body = sanitize_utf8(*body);
  response.headers = {{"Content-Type", std::string(content_type_for(path, *body))},
                      {"Access-Control-Allow-Origin", std::string(page_origin)},
                      {"Content-Security-Policy", content_security_policy(server_url)}};
  response.body = std::move(*body);
  return response;
}

}  // namespace kestrova::app

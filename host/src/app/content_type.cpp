/*
 * Picks a media type in two steps: signatures in the leading bytes first, then the text after the
 * path's last dot. An empty view from the first step means undecided and leads to the second,
 * which always answers, with text/html as its default. The returned views point at string
 * literals, so they outlive both arguments.
 */
#include "app/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace kestrova::app {

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  // The cast matters: tolower is undefined for negative char values, which bytes above 0x7F can
  // be.
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

bool looks_like_html(std::string_view bytes) {
  // A UTF-8 byte order mark and leading blanks are skipped, so a newline followed by "<!DOCTYPE
  // HTML>" still counts as HTML.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const auto first = bytes.find_first_not_of(" \t\r\n\f");
  if (first == std::string_view::npos) return false;
  bytes.remove_prefix(first);
  static constexpr std::array<std::string_view, 8> openers = {"<!doctype html", "<html",  "<head", "<body",
                                                              "<script",        "<title", "<!--",  "<meta"};
  return std::any_of(openers.begin(), openers.end(),
                     [&](std::string_view opener) { return starts_with_nocase(bytes, opener); });
}

// Well-known file signatures; anything else (text, scripts, styles) is left
// to the path's suffix.
std::string_view sniff(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1A\n")) return "image/png";
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "image/gif";
  if (b.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  // The size check comes first because substr throws when its start lies past the end.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  if (b.starts_with(std::string_view("\x00\x00\x01\x00", 4))) return "image/vnd.microsoft.icon";
  if (b.starts_with("%PDF-")) return "application/pdf";
  if (b.starts_with("wOFF")) return "font/woff";
  if (b.starts_with("wOF2")) return "font/woff2";
  // The literal is split so that the hex escape ends before the "a", itself a hex digit; the
  // explicit length keeps the leading NUL.
  if (b.starts_with(std::string_view("\x00"
                                     "asm",
                                     4)))
    return "application/wasm";
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp") return "video/mp4";
  if (looks_like_html(b)) return "text/html";
  return {};
}

std::string_view by_suffix(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  // Only the last dot counts and case matters: "app.min.js" gives "js", while "A.JS" matches no
  // entry and falls to text/html.
  const auto suffix = path.substr(dot + 1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> table = {{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const auto& [ext, type] : table)
    if (ext == suffix) return type;
  return "text/html";
}

}  // namespace

std::string_view content_type_for(std::string_view path, std::string_view bytes) {
  // SVG paths skip the signatures, since an SVG that opens with "<!--" would be taken for HTML.
  if (!path.ends_with(".svg")) {
    if (const auto sniffed = sniff(bytes); !sniffed.empty()) return sniffed;
  }
  return by_suffix(path);
}

}  // namespace kestrova::app

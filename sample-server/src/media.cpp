/*
 * Answers requests for media files on disk, either streaming a whole file or sending one slice
 * read into memory. video_answer checks that the file exists, takes its size and lets parse_range
 * sort the Range header into whole, part or unsatisfiable; a part is then capped and read.
 * thumbnail_answer needs no range and goes to whole_file. Media and 416 answers share
 * media_headers, while missing or unreadable files become JSON errors through error_answer.
 */
#include "media.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include <boost/beast/http/file_body.hpp>

namespace kestrova::sample {
namespace {

namespace http = boost::beast::http;

// Ranged answers are read into memory; a player asking for "bytes=0-" of a
// large file gets the first part and asks again for the rest.
constexpr std::uint64_t max_range_bytes = 8u << 20;

std::string_view content_type(const std::filesystem::path& path) {
  auto ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".mp4" || ext == ".m4v") return "video/mp4";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".png") return "image/png";
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// Both ends are inclusive and count from 0, so the length is last - first + 1.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
enum class RangeKind { whole, part, unsatisfiable };

// True only when the whole text is one decimal number that fits; out may have been written even
// when the result is false, as with "12x".
bool digits(std::string_view s, std::uint64_t& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// One "bytes=" range. Anything the server does not understand (other units,
// several ranges, bad syntax) is ignored and the whole file is sent.
RangeKind parse_range(std::string_view header, std::uint64_t size, ByteRange& range) {
  constexpr std::string_view unit = "bytes=";
  if (header.size() < unit.size()) return RangeKind::whole;
  for (std::size_t i = 0; i < unit.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(header[i])) != unit[i]) return RangeKind::whole;
  auto wanted = header.substr(unit.size());
  while (!wanted.empty() && wanted.front() == ' ') wanted.remove_prefix(1);
  while (!wanted.empty() && wanted.back() == ' ') wanted.remove_suffix(1);
  if (wanted.find(',') != std::string_view::npos) return RangeKind::whole;
  auto dash = wanted.find('-');
  if (dash == std::string_view::npos) return RangeKind::whole;
  auto a = wanted.substr(0, dash), b = wanted.substr(dash + 1);
  std::uint64_t first = 0, last = 0;
  if (a.empty()) {  // the last N bytes
    if (!digits(b, last)) return RangeKind::whole;
    if (last == 0 || size == 0) return RangeKind::unsatisfiable;
    // Of 1000 bytes, "-200" gives 800 to 999, and "-5000" gives everything, 0 to 999.
    range = {last >= size ? 0 : size - last, size - 1};
    return RangeKind::part;
  }
  if (!digits(a, first)) return RangeKind::whole;
  if (b.empty()) {
    // An open end, as in "500-", is set to the maximum here and cut to the last byte below.
    last = UINT64_MAX;
  } else if (!digits(b, last) || last < first) {
    return RangeKind::whole;
  }
  // Must come before the next line: an empty file returns here, before size - 1 could wrap. Of
  // 1000 bytes, "900-2000" becomes 900 to 999, and "1000-" is unsatisfiable.
  if (first >= size) return RangeKind::unsatisfiable;
  range = {first, std::min(last, size - 1)};
  return RangeKind::part;
}

// Media answers are loaded by the page from its own scheme's origin.
template <class Body>
void media_headers(http::response<Body>& response, const Request& request, const std::filesystem::path& path) {
  response.set(http::field::server, "kestrova-sample-server");
  response.set(http::field::access_control_allow_origin, "*");
  response.set(http::field::content_type, content_type(path));
  response.keep_alive(request.keep_alive());
}

http::message_generator whole_file(const Request& request, const std::filesystem::path& path, bool ranges) {
  http::file_body::value_type body;
  boost::beast::error_code ec;
  body.open(path.c_str(), boost::beast::file_mode::scan, ec);
  if (ec) return error_answer(request, http::status::not_found, "media file missing");
  // The open file moves into the response, which reads it piece by piece while sending, so a large
  // file is not held in memory.
  http::response<http::file_body> response(http::status::ok, request.version(), std::move(body));
  media_headers(response, request, path);
  if (ranges) response.set(http::field::accept_ranges, "bytes");
  response.prepare_payload();
  return response;
}

}  // namespace

http::message_generator video_answer(const Request& request, const MediaFile& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file.media, ec))
    return error_answer(request, http::status::not_found, "media file missing");
  std::uint64_t size = size_on_disk(file.media);
  ByteRange range;
  switch (parse_range(request[http::field::range], size, range)) {
    case RangeKind::whole:
      return whole_file(request, file.media, true);
    case RangeKind::unsatisfiable: {
      http::response<http::string_body> response(http::status::range_not_satisfiable, request.version());
      media_headers(response, request, file.media);
      // Tells the client the real size, so that it can ask for a range that exists.
      response.set(http::field::content_range, "bytes */" + std::to_string(size));
      response.prepare_payload();
      return response;
    }
    case RangeKind::part:
      break;
  }
  // For "bytes=0-" of a 20 MiB file, last falls from 20971519 to 8388607, which makes 8388608
  // bytes; a shorter range keeps its end.
  range.last = std::min(range.last, range.first + max_range_bytes - 1);
  std::string bytes(range.last - range.first + 1, '\0');
  std::ifstream in(file.media, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(range.first));
  // A file that shrank after its size was taken gives a short read, and so a 500 instead of an
  // answer padded with zero bytes.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    return error_answer(request, http::status::internal_server_error, "cannot read media file");
  http::response<http::string_body> response(http::status::partial_content, request.version());
  media_headers(response, request, file.media);
  response.set(http::field::accept_ranges, "bytes");
  // Reports the range after the cap, from which a player learns where to go on.
  response.set(http::field::content_range,
               "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + std::to_string(size));
  response.body() = std::move(bytes);
  response.prepare_payload();
  return response;
}

http::message_generator thumbnail_answer(const Request& request, const MediaFile& file) {
  if (file.thumbnail.empty()) return error_answer(request, http::status::not_found, "no thumbnail");
  // Accept-Ranges is left out, and a Range header in the request has no effect here.
  return whole_file(request, file.thumbnail, false);
}

}  // namespace kestrova::sample

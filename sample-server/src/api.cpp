#include "api.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <set>

#include <boost/beast/http/file_body.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>

namespace kestrova::sample {
namespace {

namespace http = boost::beast::http;
namespace json = boost::json;
namespace urls = boost::urls;
using Request = http::request<http::string_body>;

// Ranged answers are read into memory; a player asking for "bytes=0-" of a
// large file gets the first part and asks again for the rest.
constexpr std::uint64_t max_range_bytes = 8u << 20;

http::message_generator json_answer(const Request& request, http::status status, const json::value& body) {
  http::response<http::string_body> response(status, request.version());
  response.set(http::field::server, "kestrova-sample-server");
  response.set(http::field::content_type, "application/json");
  response.keep_alive(request.keep_alive());
  response.body() = json::serialize(body);
  response.prepare_payload();
  return response;
}

http::message_generator error(const Request& request, http::status status, std::string_view text) {
  return json_answer(request, status, json::object{{"error", text}});
}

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

// A query parameter as a non-negative integer: the fallback when absent,
// nothing when present but not a plain decimal number.
std::optional<std::uint64_t> count(const urls::url_view& url, std::string_view key, std::uint64_t fallback) {
  auto it = url.params().find(key);
  if (it == url.params().end()) return fallback;
  auto p = *it;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(p.value.data(), p.value.data() + p.value.size(), value);
  if (ec != std::errc() || end != p.value.data() + p.value.size() || p.value.empty()) return std::nullopt;
  return value;
}

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};
enum class RangeKind { whole, part, unsatisfiable };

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
    range = {last >= size ? 0 : size - last, size - 1};
    return RangeKind::part;
  }
  if (!digits(a, first)) return RangeKind::whole;
  if (b.empty()) {
    last = UINT64_MAX;
  } else if (!digits(b, last) || last < first) {
    return RangeKind::whole;
  }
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
  if (ec) return error(request, http::status::not_found, "media file missing");
  http::response<http::file_body> response(http::status::ok, request.version(), std::move(body));
  media_headers(response, request, path);
  if (ranges) response.set(http::field::accept_ranges, "bytes");
  response.prepare_payload();
  return response;
}

http::message_generator video(const Request& request, const MediaFile& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file.media, ec))
    return error(request, http::status::not_found, "media file missing");
  std::uint64_t size = size_on_disk(file.media);
  ByteRange range;
  switch (parse_range(request[http::field::range], size, range)) {
    case RangeKind::whole:
      return whole_file(request, file.media, true);
    case RangeKind::unsatisfiable: {
      http::response<http::string_body> response(http::status::range_not_satisfiable, request.version());
      media_headers(response, request, file.media);
      response.set(http::field::content_range, "bytes */" + std::to_string(size));
      response.prepare_payload();
      return response;
    }
    case RangeKind::part:
      break;
  }
  range.last = std::min(range.last, range.first + max_range_bytes - 1);
  std::string bytes(range.last - range.first + 1, '\0');
  std::ifstream in(file.media, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(range.first));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    return error(request, http::status::internal_server_error, "cannot read media file");
  http::response<http::string_body> response(http::status::partial_content, request.version());
  media_headers(response, request, file.media);
  response.set(http::field::accept_ranges, "bytes");
  response.set(http::field::content_range,
               "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" + std::to_string(size));
  response.body() = std::move(bytes);
  response.prepare_payload();
  return response;
}

json::object file_item(const MediaFile& f) {
  return {{"file_uuid", f.uuid},
          {"file_name", f.name},
          {"file_size", size_on_disk(f.media)},
          {"modified_time", f.modified_time},
          {"is_registered", f.registered}};
}

// One page of a list: items [(page-1)*size, page*size).
template <class List, class Make>
json::array page_of(const List& list, std::uint64_t page, std::uint64_t size, Make make) {
  json::array out;
  if (page == 0 || size == 0) return out;
  std::uint64_t skip = (page - 1) > list.size() / size ? list.size() : (page - 1) * size;
  for (std::uint64_t i = skip; i < list.size() && out.size() < size; ++i) out.push_back(make(list[i]));
  return out;
}

std::vector<std::string> words(std::string_view text) {
  static const std::set<std::string> filler = {"a",    "an", "the", "in", "on",  "of", "and",
                                               "with", "to", "at",  "is", "are", "by", "for"};
  std::vector<std::string> out;
  std::string word;
  auto flush = [&] {
    if (!word.empty() && !filler.count(word)) out.push_back(word);
    word.clear();
  };
  for (unsigned char c : text) {
    if (std::isalnum(c) || c >= 0x80)
      word.push_back(static_cast<char>(std::tolower(c)));
    else
      flush();
  }
  flush();
  return out;
}

}  // namespace

std::vector<Hit> rank_segments(const Catalogue& catalogue, std::string_view query, std::size_t limit) {
  auto query_words = words(query);
  std::set<std::string> wanted(query_words.begin(), query_words.end());
  std::vector<Hit> hits;
  if (wanted.empty()) return hits;
  for (const auto& segment : catalogue.segments) {
    auto summary_words = words(segment.summary);
    std::set<std::string> present(summary_words.begin(), summary_words.end());
    std::size_t shared =
        std::count_if(wanted.begin(), wanted.end(), [&](const auto& w) { return present.count(w) > 0; });
    if (shared == 0) continue;
    double similarity = std::round(1000.0 * static_cast<double>(shared) / static_cast<double>(wanted.size())) / 1000.0;
    hits.push_back({&segment, similarity});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.similarity > b.similarity; });
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

Api::Api(Catalogue catalogue, std::string api_key) : catalogue_(std::move(catalogue)), api_key_(std::move(api_key)) {}

http::message_generator Api::handle(Request&& request) const {
  auto parsed = urls::parse_origin_form(request.target());
  if (!parsed) return error(request, http::status::bad_request, "bad request target");
  const urls::url_view url = *parsed;
  std::vector<std::string> path(url.segments().begin(), url.segments().end());
  if (path.size() < 3 || path[0] != "api" || path[1] != "v1")
    return error(request, http::status::not_found, "not found");

  auto key = url.params().find("api_key");
  if (key == url.params().end() || !(*key).has_value || (*key).value != api_key_)
    return error(request, http::status::unauthorized, "invalid or missing api_key");

  const auto method = request.method();
  auto wrong_method = [&] { return error(request, http::status::method_not_allowed, "method not allowed"); };
  auto bad_count = [&](std::string_view name) {
    return error(request, http::status::bad_request, std::string(name) + " must be a non-negative integer");
  };

  // /api/v1/files/scan
  if (path.size() == 4 && path[2] == "files" && path[3] == "scan") {
    if (method != http::verb::get) return wrong_method();
    auto size = count(url, "page_size", 50);
    auto page = count(url, "page", 1);
    if (!size) return bad_count("page_size");
    if (!page) return bad_count("page");
    return json_answer(request, http::status::ok,
                       json::object{{"files", page_of(catalogue_.files, *page, *size, file_item)},
                                    {"total", catalogue_.files.size()},
                                    {"page", *page},
                                    {"page_size", *size}});
  }
  // /api/v1/identities
  if (path.size() == 3 && path[2] == "identities") {
    if (method != http::verb::get) return wrong_method();
    auto page = count(url, "page", 1);
    auto per_page = count(url, "per_page", 50);
    if (!page) return bad_count("page");
    if (!per_page) return bad_count("per_page");
    auto make = [&](const Identity& i) {
      auto owned = [&](const auto& list) {
        return std::count_if(list.begin(), list.end(), [&](const auto& e) { return e.first == i.uuid; });
      };
      return json::object{{"identity_uuid", i.uuid},
                          {"name", i.name},
                          {"face_count", owned(catalogue_.faces)},
                          {"trace_count", owned(catalogue_.traces)}};
    };
    return json_answer(request, http::status::ok,
                       json::object{{"identities", page_of(catalogue_.identities, *page, *per_page, make)},
                                    {"total", catalogue_.identities.size()},
                                    {"page", *page},
                                    {"per_page", *per_page}});
  }
  // /api/v1/identity/{uuid}/faces and /traces
  if (path.size() == 5 && path[2] == "identity" && (path[4] == "faces" || path[4] == "traces")) {
    if (method != http::verb::get) return wrong_method();
    if (!catalogue_.find_identity(path[3])) return error(request, http::status::not_found, "identity not found");
    auto size = count(url, "page_size", 100);
    if (!size) return bad_count("page_size");
    const auto& list = path[4] == "faces" ? catalogue_.faces : catalogue_.traces;
    json::array items;
    for (const auto& [owner, item] : list)
      if (owner == path[3] && items.size() < *size) items.push_back(item);
    return json_answer(request, http::status::ok, json::object{{path[4], std::move(items)}});
  }
  // /api/v1/search/llm-smart
  if (path.size() == 4 && path[2] == "search" && path[3] == "llm-smart") {
    if (method != http::verb::post) return wrong_method();
    boost::system::error_code ec;
    json::value body = json::parse(request.body(), ec);
    const auto* o = ec ? nullptr : body.if_object();
    const json::value* limit = o ? o->if_contains("limit") : nullptr;
    const json::value* query = o ? o->if_contains("query") : nullptr;
    bool limit_ok = limit && (limit->is_uint64() || (limit->is_int64() && limit->get_int64() >= 0));
    if (!limit_ok || !query || !query->is_string())
      return error(request, http::status::bad_request, R"(body must be {"limit": integer >= 0, "query": string})");
    auto wanted = limit->is_uint64() ? limit->get_uint64() : static_cast<std::uint64_t>(limit->get_int64());
    json::array results;
    for (const auto& hit : rank_segments(catalogue_, query->get_string(), wanted)) {
      const auto* file = catalogue_.find_file(hit.segment->file_uuid);
      results.push_back(json::object{{"file_uuid", hit.segment->file_uuid},
                                     {"file_name", file ? json::value(file->name) : json::value(nullptr)},
                                     {"start_time", hit.segment->start_time},
                                     {"end_time", hit.segment->end_time},
                                     {"summary", hit.segment->summary},
                                     {"similarity", hit.similarity}});
    }
    return json_answer(request, http::status::ok, json::object{{"results", std::move(results)}});
  }
  // /api/v1/file/{uuid}/video and /thumbnail: media are found by UUID only,
  // never by a path taken from the request.
  if (path.size() == 5 && path[2] == "file" && (path[4] == "video" || path[4] == "thumbnail")) {
    if (method != http::verb::get) return wrong_method();
    const auto* file = catalogue_.find_file(path[3]);
    if (!file) return error(request, http::status::not_found, "file not found");
    if (path[4] == "video") return video(request, *file);
    if (file->thumbnail.empty()) return error(request, http::status::not_found, "no thumbnail");
    return whole_file(request, file->thumbnail, false);
  }
  return error(request, http::status::not_found, "not found");
}

}  // namespace kestrova::sample

/*
 * Answers the sample server's HTTP requests from a catalogue that it only reads. Api::handle
 * parses the target, checks the /api/v1 prefix and then the key, and walks a table of routes to
 * find the handler. A handler reads its query parameters or body, turns bad input into an error
 * answer, and builds its result from the catalogue. The key is checked before the routes, so an
 * unknown path below the prefix gives 401 without a valid key and 404 with one.
 */
#include "api.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/url/parse.hpp>

#include "answers.hpp"
#include "media.hpp"
#include "search.hpp"

namespace kestrova::sample {
namespace {

namespace http = boost::beast::http;
namespace json = boost::json;
namespace urls = boost::urls;

// What a route's handler gets: the request, its parsed target and the path's
// segments below /api/v1, already checked against the route's pattern.
struct Call {
  // The members refer to the catalogue and to objects that live in or are passed to Api::handle,
  // so nothing may keep a Call, or a reference taken from it, once the handler has returned.
  const Catalogue& catalogue;
  const Request& request;
  const urls::url_view& url;
  std::span<const std::string> path;
};

// A query parameter as a non-negative integer: the fallback when absent,
// nothing when present but not a plain decimal number.
std::optional<std::uint64_t> integer_parameter(const urls::url_view& url, std::string_view key,
                                               std::uint64_t fallback) {
  auto it = url.params().find(key);
  if (it == url.params().end()) return fallback;
  auto p = *it;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(p.value.data(), p.value.data() + p.value.size(), value);
  // from_chars stops at the first character that is not a digit, so "12x" is caught by the end
  // check. A sign, an empty value or a number beyond 64 bits is refused too.
  if (ec != std::errc() || end != p.value.data() + p.value.size() || p.value.empty()) return std::nullopt;
  return value;
}

http::message_generator bad_integer_parameter(const Request& request, std::string_view name) {
  return error_answer(request, http::status::bad_request, std::string(name) + " must be a non-negative integer");
}

// page_of calls this just for the items on the page, so the size on disk is not looked up for the
// rest of the list.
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
  // Comparing by division first keeps the product from overflowing on a huge page number. With 10
  // items and size 4, page 3 skips 8 and gives the last two; page 4 has 3 > 10 / 4, skips all 10
  // and gives an empty page.
  std::uint64_t skip = (page - 1) > list.size() / size ? list.size() : (page - 1) * size;
  for (std::uint64_t i = skip; i < list.size() && out.size() < size; ++i) out.push_back(make(list[i]));
  return out;
}

// One synthetic file as the list writes it; its texts hold nothing to escape.
void write_synthetic(std::string& out, const SyntheticFile& f) {
  // The members and their order match file_item, so a client reads both kinds of list alike.
  out += R"({"file_uuid":")";
  out += f.uuid;
  out += R"(","file_name":")";
  out += f.name;
  out += R"(","file_size":)";
  out += std::to_string(f.size);
  out += R"(,"modified_time":")";
  out += f.modified_time;
  out += R"(","is_registered":)";
  out += f.registered ? "true}" : "false}";
}

// The synthetic library's page, written out a few hundred files at a time.
http::message_generator list_synthetic(const Call& call, std::uint64_t page, std::uint64_t size) {
  // A copy of the handle for the lambda below, which runs while the body is being sent, after this
  // function has returned and the Call is gone.
  auto library = call.catalogue.synthetic;
  const auto total = library->size();
  // The same guard as in page_of: first never exceeds total, so total - first below cannot wrap.
  // With 1000 files and size 300, page 4 runs from 900 to 1000; page 0 or size 0 gives an empty
  // range at the end.
  const std::uint64_t first = page == 0 || size == 0 ? total : (page - 1) > total / size ? total : (page - 1) * size;
  const std::uint64_t end = first + std::min(size, total - first);
  constexpr std::uint64_t per_piece = 256;
  return json_stream_answer(
      call.request, http::status::ok,
      [library, first, end, next = first, page, size, total, started = false](std::string& out) mutable {
        if (!started) {
          out += R"({"files":[)";
          started = true;
        }
        // The stop is fixed once for each piece. A page of 600 files goes out as 256, 256 and 88.
        for (const auto stop = std::min(end, next + per_piece); next < stop; ++next) {
          // Compares with the start of the page, not of the piece, so the comma between two pieces
          // is written as well.
          if (next != first) out += ',';
          write_synthetic(out, library->at(next));
        }
        // The closing part goes into the same piece as the last files. An empty page therefore
        // still makes a whole document in a single call.
        if (next < end) return true;
        out += R"(],"total":)" + std::to_string(total) + R"(,"page":)" + std::to_string(page) + R"(,"page_size":)" +
               std::to_string(size) + "}";
        return false;
      });
}

// GET files/scan
http::message_generator list_files(const Call& call) {
  auto size = integer_parameter(call.url, "page_size", 50);
  auto page = integer_parameter(call.url, "page", 1);
  // Zero passes this check and gives an empty page that still reports the total.
  if (!size) return bad_integer_parameter(call.request, "page_size");
  if (!page) return bad_integer_parameter(call.request, "page");
  // When there is a synthetic library it takes the place of the catalogue's own files, not a place
  // beside them.
  if (call.catalogue.synthetic) return list_synthetic(call, *page, *size);
  const auto& files = call.catalogue.files;
  return json_answer(call.request, http::status::ok,
                     json::object{{"files", page_of(files, *page, *size, file_item)},
                                  {"total", files.size()},
                                  {"page", *page},
                                  {"page_size", *size}});
}

// GET identities
http::message_generator list_identities(const Call& call) {
  auto page = integer_parameter(call.url, "page", 1);
  auto per_page = integer_parameter(call.url, "per_page", 50);
  if (!page) return bad_integer_parameter(call.request, "page");
  if (!per_page) return bad_integer_parameter(call.request, "per_page");
  const auto& catalogue = call.catalogue;
  auto make = [&](const Identity& i) {
    // Faces and traces are lists of pairs with the owner's UUID first. Each count walks the whole
    // list, once for each identity on the page.
    auto owned = [&](const auto& list) {
      return std::count_if(list.begin(), list.end(), [&](const auto& e) { return e.first == i.uuid; });
    };
    return json::object{{"identity_uuid", i.uuid},
                        {"name", i.name},
                        {"face_count", owned(catalogue.faces)},
                        {"trace_count", owned(catalogue.traces)}};
  };
  return json_answer(call.request, http::status::ok,
                     json::object{{"identities", page_of(catalogue.identities, *page, *per_page, make)},
                                  {"total", catalogue.identities.size()},
                                  {"page", *page},
                                  {"per_page", *per_page}});
}

// GET identity/{uuid}/faces and identity/{uuid}/traces
http::message_generator list_owned(const Call& call) {
  const auto& uuid = call.path[1];
  // The route patterns allow only "faces" or "traces" here. The word picks the list and is also
  // the member name in the answer, so a new pattern for this handler needs a list of its own
  // below.
  const auto& member = call.path[2];
  if (!call.catalogue.find_identity(uuid))
    return error_answer(call.request, http::status::not_found, "identity not found");
  // Only a limit: there is no page parameter, so the answer holds the first items in catalogue
  // order. A known identity that owns none gets an empty array, not a 404.
  auto size = integer_parameter(call.url, "page_size", 100);
  if (!size) return bad_integer_parameter(call.request, "page_size");
  const auto& list = member == "faces" ? call.catalogue.faces : call.catalogue.traces;
  json::array items;
  for (const auto& [owner, item] : list)
    if (owner == uuid && items.size() < *size) items.push_back(item);
  return json_answer(call.request, http::status::ok, json::object{{member, std::move(items)}});
}

// POST search/llm-smart
http::message_generator search(const Call& call) {
  boost::system::error_code ec;
  json::value body = json::parse(call.request.body(), ec);
  // A body that does not parse, or is not an object, leaves all three pointers null, so the one
  // check below answers every malformed request.
  const auto* o = ec ? nullptr : body.if_object();
  const json::value* limit = o ? o->if_contains("limit") : nullptr;
  const json::value* query = o ? o->if_contains("query") : nullptr;
  // The parser stores an integer as int64 where it fits and as uint64 above that, so both kinds
  // are accepted. -1 and 5.0 are refused, the latter because it is parsed as a double.
  bool limit_ok = limit && (limit->is_uint64() || (limit->is_int64() && limit->get_int64() >= 0));
  if (!limit_ok || !query || !query->is_string())
    return error_answer(call.request, http::status::bad_request,
                        R"(body must be {"limit": integer >= 0, "query": string})");
  auto wanted = limit->is_uint64() ? limit->get_uint64() : static_cast<std::uint64_t>(limit->get_int64());
  json::array results;
  for (const auto& hit : rank_segments(call.catalogue, query->get_string(), wanted)) {
    // A segment may name a file that the catalogue does not hold; its hit is kept, with a null
    // file_name.
    const auto* file = call.catalogue.find_file(hit.segment->file_uuid);
    results.push_back(json::object{{"file_uuid", hit.segment->file_uuid},
                                   {"file_name", file ? json::value(file->name) : json::value(nullptr)},
                                   {"start_time", hit.segment->start_time},
                                   {"end_time", hit.segment->end_time},
                                   {"summary", hit.segment->summary},
                                   {"similarity", hit.similarity}});
  }
  return json_answer(call.request, http::status::ok, json::object{{"results", std::move(results)}});
}

// GET file/{uuid}/video and file/{uuid}/thumbnail: media are found by UUID
// only, never by a path taken from the request.
template <http::message_generator (*Answer)(const Request&, const MediaFile&)>
http::message_generator media(const Call& call) {
  const auto* file = call.catalogue.find_file(call.path[1]);
  if (!file) return error_answer(call.request, http::status::not_found, "file not found");
  return Answer(call.request, *file);
}

struct Route {
  http::verb method;
  // The path below /api/v1, one pattern segment for each path segment; "*"
  // stands for any one segment.
  std::string_view pattern;
  // A plain function pointer, which lets the table be constexpr. This is why media takes its
  // answer function as a template argument instead of capturing it.
  http::message_generator (*handler)(const Call&);
};

// Handlers index call.path without checking its length, so a pattern must keep the segments that
// its handler reads.
constexpr std::array routes = {
    Route{http::verb::get, "files/scan", &list_files},
    Route{http::verb::get, "identities", &list_identities},
    Route{http::verb::get, "identity/*/faces", &list_owned},
    Route{http::verb::get, "identity/*/traces", &list_owned},
    Route{http::verb::post, "search/llm-smart", &search},
    Route{http::verb::get, "file/*/video", &media<&video_answer>},
    Route{http::verb::get, "file/*/thumbnail", &media<&thumbnail_answer>},
};

bool matches(std::string_view pattern, std::span<const std::string> path) {
  for (const auto& segment : path) {
    if (pattern.empty()) return false;
    const auto slash = pattern.find('/');
    const auto part = pattern.substr(0, slash);
    if (part != "*" && part != segment) return false;
    pattern = slash == std::string_view::npos ? std::string_view() : pattern.substr(slash + 1);
  }
  return pattern.empty();
}

}  // namespace

Api::Api(Catalogue catalogue, std::string api_key) : catalogue_(std::move(catalogue)), api_key_(std::move(api_key)) {}

http::message_generator Api::handle(Request&& request) const {
  auto parsed = urls::parse_origin_form(request.target());
  if (!parsed) return error_answer(request, http::status::bad_request, "bad request target");
  // The view points into the request's own target, so the request must stay in place until the
  // handler is done.
  const urls::url_view url = *parsed;
  // Segments are split before they are decoded, so an escaped slash stays inside its segment.
  // Call::path is a span over this vector.
  std::vector<std::string> path(url.segments().begin(), url.segments().end());
  if (path.size() < 3 || path[0] != "api" || path[1] != "v1")
    return error_answer(request, http::status::not_found, "not found");

  auto key = url.params().find("api_key");
  // A bare api_key without "=" has no value and is refused like a missing one.
  if (key == url.params().end() || !(*key).has_value || (*key).value != api_key_)
    return error_answer(request, http::status::unauthorized, "invalid or missing api_key");

  // A known path asked for with another method is a 405, not a 404.
  const Call call{catalogue_, request, url, std::span<const std::string>(path).subspan(2)};
  bool known_path = false;
  for (const auto& route : routes) {
    if (!matches(route.pattern, call.path)) continue;
    // A row with the wrong method does not end the search, so the same path may have another row
    // for a different method.
    if (route.method == request.method()) return route.handler(call);
    known_path = true;
  }
  if (known_path) return error_answer(request, http::status::method_not_allowed, "method not allowed");
  return error_answer(request, http::status::not_found, "not found");
}

}  // namespace kestrova::sample

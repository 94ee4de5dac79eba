/*
 * Asks the analysis server for files, people, faces, traces or search results and returns each
 * list as text written from typed records. Each command builds a URL that carries the key, adds
 * paging values or a JSON body, and passes the request to one shared coroutine with the record
 * type and the answer member to read. That coroutine awaits the answer, reads the records and
 * writes them out; a failed fetch skips both steps and returns its error.
 */
#include "client/commands.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "client/records.hpp"
#include "client/request.hpp"
#include "common/stage_log.hpp"

namespace kestrova::client {
namespace {

namespace asio = boost::asio;

// The key goes in as docs/architecture.md, "The key in URLs", says.
std::string api_url(const ServerSettings& settings, std::string_view path) {
  // The query starts here, so callers add further parameters with "&", never "?". The path brings
  // its own leading slash, as loading the settings strips one from the end of base_url.
  return settings.base_url + std::string(path) + "?api_key=" + query_value(settings.api_key);
}

template <class Record>
asio::awaitable<Expected<std::string>> run(HttpRequest request, const ServerSettings& settings,
                                           std::string_view member) {
  request.answer_member = member;
  request.api_key = settings.api_key;
  auto answer = co_await fetch_json(std::move(request));
  if (!answer) co_return Unexpected(std::move(answer).error());
  auto started = stage_start();
  // The member name is a view still needed after the wait; callers pass string literals, which
  // outlive the coroutine.
  auto records = read_records<Record>(*answer, member);
  end_stage("records", started);
  started = stage_start();
  auto text = write_records(records);
  end_stage("serialise", started);
  co_return text;
}

HttpRequest get(std::string url) { return HttpRequest{HttpRequest::Method::get, std::move(url), {}, {}, {}}; }

}  // namespace

// The settings are read only while a command builds its request, never after
// it has started waiting on the network.

asio::awaitable<Expected<std::string>> get_files(const ServerSettings& settings, std::uint64_t page_size) {
  auto request = get(api_url(settings, "/api/v1/files/scan") + "&page_size=" + std::to_string(page_size));
  co_return co_await run<FileInfo>(std::move(request), settings, "files");
}

asio::awaitable<Expected<std::string>> get_people(const ServerSettings& settings, std::uint64_t page,
                                                  std::uint64_t per_page) {
  auto request = get(api_url(settings, "/api/v1/identities") + "&page=" + std::to_string(page) +
                     "&per_page=" + std::to_string(per_page));
  co_return co_await run<PersonInfo>(std::move(request), settings, "identities");
}

// Taking uuid by value keeps it in the coroutine frame: an asio awaitable runs its body only once
// awaited, when a caller's temporary may be gone.
asio::awaitable<Expected<std::string>> get_faces(const ServerSettings& settings, std::string uuid,
                                                 std::uint64_t per_page) {
  auto request = get(api_url(settings, "/api/v1/identity/" + path_segment(uuid) + "/faces") +
                     "&page_size=" + std::to_string(per_page));
  co_return co_await run<FaceInfo>(std::move(request), settings, "faces");
}

asio::awaitable<Expected<std::string>> get_traces(const ServerSettings& settings, std::string uuid,
                                                  std::uint64_t per_page) {
  // per_page goes out as page_size, as for faces; get_people sends it under its own name, with a
  // page number.
  auto request = get(api_url(settings, "/api/v1/identity/" + path_segment(uuid) + "/traces") +
                     "&page_size=" + std::to_string(per_page));
  co_return co_await run<TraceInfo>(std::move(request), settings, "traces");
}

asio::awaitable<Expected<std::string>> search_llm_smart(const ServerSettings& settings, std::string query,
                                                        std::uint64_t limit) {
  boost::json::object body;  // insertion order is the wire order: limit, then query
  body["limit"] = limit;
  body["query"] = query;
  // The key stays in the URL even for a POST; the body holds just limit and query.
  HttpRequest request{
      HttpRequest::Method::post, api_url(settings, "/api/v1/search/llm-smart"), boost::json::serialize(body), {}, {}};
  co_return co_await run<SearchResult>(std::move(request), settings, "results");
}

}  // namespace kestrova::client

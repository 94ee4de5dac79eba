#include "client/commands.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "client/records.hpp"
#include "client/request.hpp"
#include "client/url_encoding.hpp"

namespace kestrova::client {
namespace {

namespace asio = boost::asio;

// Each item of the answer's list read into a record as soon as it is
// parsed and written at once into the list for the page, leaving out the
// items that yield none: a large answer is never held as records.
template <class Record>
class RecordSink final : public ItemSink {
 public:
  // The list for the page is about as long as the answer's text. Items
  // that leave most members to their defaults write longer than they read,
  // but a list over twice as long as its answer comes only from a hostile
  // one.
  void expect(std::size_t answer_bytes) override { expected_ = answer_bytes; }
  // Room for twice the answer is set aside at once, so the list is never
  // moved while it grows: what it does not fill is never touched and costs
  // no memory.
  void restart() override { list = RecordListWriter<Record>(2 * expected_, 2 * expected_ + (1u << 20)); }
  // What the list grew by counts against the answer's budget; a list past
  // its longest, more than any budget.
  std::size_t take(const boost::json::value& item) override {
    auto record = Record::from_server_item(item);
    return record ? list.add(*record) : 0;
  }
  RecordListWriter<Record> list;

 private:
  std::size_t expected_ = 0;
};

// Sends the request and reads the list under `member` as records of one
// kind, written back as a JSON array while the answer is parsed (the
// "parse" stage). The answer's text is let go before the list is handed on.
template <class Record>
asio::awaitable<CommandResult> fetch_records(HttpRequest request, const ServerSettings& settings,
                                             std::string_view member) {
  RecordSink<Record> sink;
  request.answer_member = member;
  request.items = &sink;
  auto answer = co_await fetch_json(std::move(request));
  if (!answer) co_return Unexpected(std::move(answer).error());
  co_return std::move(sink.list).finish();
}

// Lets every item go: only the list itself counts.
struct NoItems final : ItemSink {
  void restart() override {}
  std::size_t take(const boost::json::value&) override { return 0; }
};

}  // namespace

// The settings are read only while a command builds its request, never after
// it has started waiting on the network.

asio::awaitable<CommandResult> get_files(const ServerSettings& settings, std::uint64_t page_size) {
  auto request = server_request(settings, "/api/v1/files/scan?page_size=" + std::to_string(page_size));
  co_return co_await fetch_records<FileInfo>(std::move(request), settings, "files");
}

asio::awaitable<CommandResult> get_people(const ServerSettings& settings, std::uint64_t page, std::uint64_t per_page) {
  auto request = server_request(
      settings, "/api/v1/identities?page=" + std::to_string(page) + "&per_page=" + std::to_string(per_page));
  co_return co_await fetch_records<PersonInfo>(std::move(request), settings, "identities");
}

asio::awaitable<CommandResult> get_faces(const ServerSettings& settings, std::string uuid, std::uint64_t per_page) {
  auto request = server_request(
      settings, "/api/v1/identity/" + path_segment(uuid) + "/faces?page_size=" + std::to_string(per_page));
  co_return co_await fetch_records<FaceInfo>(std::move(request), settings, "faces");
}

asio::awaitable<CommandResult> get_traces(const ServerSettings& settings, std::string uuid, std::uint64_t per_page) {
  auto request = server_request(
      settings, "/api/v1/identity/" + path_segment(uuid) + "/traces?page_size=" + std::to_string(per_page));
  co_return co_await fetch_records<TraceInfo>(std::move(request), settings, "traces");
}

asio::awaitable<CommandResult> search_llm_smart(const ServerSettings& settings, std::string query,
                                                std::uint64_t limit) {
  boost::json::object body;  // insertion order is the wire order: limit, then query
  body["limit"] = limit;
  body["query"] = query;
  auto request = server_request(settings, "/api/v1/search/llm-smart");
  request.method = HttpRequest::Method::post;
  request.json_body = boost::json::serialize(body);
  request.timeout = settings.search_timeout;
  co_return co_await fetch_records<SearchResult>(std::move(request), settings, "results");
}

asio::awaitable<Expected<void, FetchError>> probe_server(const ServerSettings& settings,
                                                         std::chrono::milliseconds timeout) {
  auto request = server_request(settings, "/api/v1/files/scan?page_size=1");
  request.timeout = timeout;
  request.answer_member = "files";
  // A server that sends more than the one file asked for costs no memory.
  NoItems items;
  request.items = &items;
  auto answer = co_await fetch_json(std::move(request));
  if (!answer) co_return Unexpected(std::move(answer).error());
  const auto* object = answer->if_object();
  const auto* files = object ? object->if_contains("files") : nullptr;
  if (!files || !files->is_array())
    co_return Unexpected(FetchError{FailureKind::bad_answer, "Parse failed: no \"files\" list in the answer",
                                    "its answer has no \"files\" list"});
  co_return Expected<void, FetchError>{};
}

}  // namespace kestrova::client

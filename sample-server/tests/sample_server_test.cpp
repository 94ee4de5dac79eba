/*
 * Checks the sample server from the outside: a small catalogue is written to disk, loaded into an
 * Api and served on a loopback port, and blocking HTTP requests are compared with tables of
 * expected statuses, headers and bodies. The server runs on its own thread and is shared by the
 * fixture's tests through static members, so a test must leave it as it found it. Requests go to
 * whichever port the fixture holds at that moment, which lets one test point the same helpers at a
 * second server with a synthetic library. The remaining tests call SyntheticLibrary and
 * load_catalogue directly, without a server.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "server.hpp"
#include "synthetic.hpp"

namespace kestrova::sample {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace json = boost::json;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

// Made of letters, digits and underscores only, so it can be pasted into a query string without
// percent-encoding.
constexpr const char* key = "abcde_0123456789abcdef0123456789abcdef_1700000000_deadbeef";
// The range table in VideoHonoursRanges spells this size out in its literals ("bytes
// 990-999/1000"), so the two must change together.
constexpr std::size_t clip_size = 1000;

std::string clip_bytes() {
  std::string bytes(clip_size, '\0');
  // The pattern repeats after 251 bytes, which matches no round offset: byte 0 is 0, byte 500 is
  // 249 and byte 990 is 237. A slice taken from the wrong one of these places therefore differs
  // from the expected one.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// A small catalogue in a temporary folder, served on a free loopback port.
class SampleServer : public ::testing::Test {
 protected:
  // Runs once, before the fixture's first test. The files must exist before the catalogue is
  // loaded, and the Api before the server that is started on it.
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("kestrova-sample-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "media");
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete when the catalogue is loaded.
    std::ofstream(dir_ / "media" / "a.mp4", std::ios::binary) << clip_bytes();
    std::ofstream(dir_ / "media" / "a.jpg", std::ios::binary) << "JPEG";
    // Lies inside the catalogue's folder, but no entry names it. MediaAreFoundByUuidOnly looks for
    // this text in the answers.
    std::ofstream(dir_ / "secret.txt") << "not for clients";
    // The gaps are deliberate test data: media/b.mp4 is never written, so f2 is listed with size 0
    // and its video is not found, and p2 has a face but no trace, which gives an empty list for a
    // known identity.
    std::ofstream(dir_ / "catalogue.json") << R"({
      "files": [
        {"file_uuid": "f1", "file_name": "a.mp4", "media": "media/a.mp4", "thumbnail": "media/a.jpg", "modified_time": "2024-01-01T00:00:00Z", "is_registered": true},
        {"file_uuid": "f2", "file_name": "b.mp4", "media": "media/b.mp4"},
        {"file_uuid": "f3", "file_name": "c.jpg", "media": "media/a.jpg"}
      ],
      "identities": [{"identity_uuid": "p1", "name": "Ann"}, {"identity_uuid": "p2", "name": "Bo"}],
      "faces": [
        {"identity_uuid": "p1", "id": 1, "file_uuid": "f1", "frame_number": 3, "confidence": 0.9},
        {"identity_uuid": "p1", "id": 2, "file_uuid": "f1", "frame_number": 9, "confidence": 0.8},
        {"identity_uuid": "p2", "id": 3, "file_uuid": "f1", "frame_number": 4, "confidence": 0.7}
      ],
      "traces": [{"identity_uuid": "p1", "trace_id": 7, "file_uuid": "f1", "first_sec": 0.5, "last_sec": 2, "avg_confidence": 0.85, "frame_count": 45}],
      "segments": [
        {"file_uuid": "f1", "start_time": 0, "end_time": 2, "summary": "A woman walks a dog along the harbour"},
        {"file_uuid": "f1", "start_time": 2, "end_time": 4, "summary": "Boats in the harbour at sunset"},
        {"file_uuid": "f2", "start_time": 0, "end_time": 3, "summary": "A dog chases a red ball in the park"}
      ]
    })";
    auto loaded = load_catalogue(dir_);
    ASSERT_TRUE(loaded) << loaded.error();
    api_ = std::make_unique<Api>(std::move(loaded).value(), key);
    io_ = std::make_unique<asio::io_context>();
    // Port 0 lets the system pick a free port, and the call returns the one it got. The tests need
    // that number to connect.
    const auto bound = start_server(*io_, *api_, 0);
    ASSERT_TRUE(bound) << bound.error();
    port_ = *bound;
    // The lambda captures nothing because io_ is static. The thread ends when TearDownTestSuite
    // stops the context.
    thread_ = std::thread([] { io_->run(); });
  }
  // The order matters: stop() makes run() return, and join() waits until no handler is running.
  // Only then may the context go, followed by the Api that the server was started on, and last the
  // files.
  static void TearDownTestSuite() {
    io_->stop();
    thread_.join();
    io_.reset();
    api_.reset();
    fs::remove_all(dir_);
  }

  // Sends one request and blocks until the whole response has been read. A socket passed as
  // `reuse` must already be connected and stays open; otherwise a new connection is made and
  // closed on return. Network errors are thrown and fail the calling test.
  static http::response<http::string_body> send(http::request<http::string_body> request,
                                                tcp::socket* reuse = nullptr) {
    asio::io_context io;
    tcp::socket own(io);
    tcp::socket& socket = reuse ? *reuse : own;
    if (!reuse) socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    request.set(http::field::host, "127.0.0.1");
    // Sets Content-Length from the body, so it has to come after the body is filled in and before
    // the write.
    request.prepare_payload();
    http::write(socket, request);
    // Dropped on return along with anything read beyond the response, so a reused socket must
    // carry one request at a time.
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return response;
  }
  // The target is sent exactly as given, so a test can pass percent-encoded or malformed paths. An
  // empty `range` leaves the Range header out altogether; 11 stands for HTTP/1.1.
  static http::response<http::string_body> get(const std::string& target, const std::string& range = "") {
    http::request<http::string_body> request(http::verb::get, target, 11);
    if (!range.empty()) request.set(http::field::range, range);
    return send(std::move(request));
  }
  static http::response<http::string_body> search(const std::string& body) {
    http::request<http::string_body> request(http::verb::post, std::string("/api/v1/search/llm-smart?api_key=") + key,
                                             11);
    request.set(http::field::content_type, "application/json");
    request.body() = body;
    return send(std::move(request));
  }
  // Has no leading "?" or "&"; the caller adds the one that fits.
  static std::string k() { return std::string("api_key=") + key; }

  // Static because GoogleTest builds a new fixture object for each test, while the server is
  // started once for all of them.
  static inline fs::path dir_;
  static inline std::unique_ptr<Api> api_;
  static inline std::unique_ptr<asio::io_context> io_;
  static inline std::thread thread_;
  // Read by send() at each new connection. ServesASyntheticLibraryPageByPage changes it for a
  // while to reach its own server.
  static inline unsigned short port_ = 0;
};

// The targets cover a missing key, a wrong one, a key without a value, the right key with one
// character too many, and an unknown API path. That last one answers 401 and turns into 404 only
// with the key, so the key is checked before the route. Outside the API, /index.html is 404 even
// without a key.
TEST_F(SampleServer, EveryApiRequestNeedsTheKey) {
  for (const std::string& target : std::vector<std::string>{
           "/api/v1/files/scan?page_size=5", "/api/v1/files/scan?api_key=wrong&page_size=5",
           "/api/v1/files/scan?page_size=5&api_key", "/api/v1/file/f1/video?api_key=" + std::string(key) + "x",
           "/api/v1/nothing?api_key=ABCDE"}) {
    auto response = get(target);
    EXPECT_EQ(response.result_int(), 401) << target;
    EXPECT_TRUE(json::parse(response.body()).as_object().contains("error")) << target;
  }
  EXPECT_EQ(get("/api/v1/files/scan?" + k()).result_int(), 200);
  EXPECT_EQ(get("/api/v1/nothing?" + k()).result_int(), 404);
  EXPECT_EQ(get("/index.html").result_int(), 404);
}

// Each route is one method on one path shape: the other methods on that shape
// are refused, and a path that only resembles it is not found.
TEST_F(SampleServer, RoutesByMethodAndPathShape) {
  // The rows with "nobody" and "nothing" expect 405, not 404: the method is refused before the
  // identity or file is looked up. A trailing or doubled slash counts as a path segment of its own
  // and so breaks the shape.
  const struct {
    http::verb method;
    const char* path;
    unsigned status;
  } cases[] = {
      {http::verb::post, "/api/v1/files/scan", 405},
      {http::verb::delete_, "/api/v1/identities", 405},
      {http::verb::put, "/api/v1/identity/p1/faces", 405},
      {http::verb::post, "/api/v1/identity/nobody/traces", 405},
      {http::verb::get, "/api/v1/search/llm-smart", 405},
      {http::verb::post, "/api/v1/file/f1/video", 405},
      {http::verb::post, "/api/v1/file/nothing/thumbnail", 405},
      {http::verb::get, "/api/v1/files/scan/", 404},
      {http::verb::get, "/api/v1/files", 404},
      {http::verb::get, "/api/v1/identity/p1", 404},
      {http::verb::get, "/api/v1/identity/p1/faces/x", 404},
      {http::verb::get, "/api/v1/identity/p1/people", 404},
      {http::verb::post, "/api/v1/search", 404},
      {http::verb::get, "/api/v1/file/f1", 404},
      {http::verb::get, "/api/v1/file/f1/video/x", 404},
      {http::verb::get, "/api/v1/file/f1/audio", 404},
      {http::verb::get, "/api/v1//files/scan", 404},
      {http::verb::get, "/api/v1/file//video", 404},
  };
  for (const auto& c : cases) {
    auto response = send(http::request<http::string_body>(c.method, std::string(c.path) + "?" + k(), 11));
    EXPECT_EQ(response.result_int(), c.status) << c.method << " " << c.path;
    EXPECT_TRUE(json::parse(response.body()).as_object().contains("error")) << c.method << " " << c.path;
  }
}

// Pages count from 1: with three files and page_size=2, page 2 holds only f3. A size of 0 or a
// page far past the end is a valid request with an empty list, while a negative size is 400 and an
// unknown identity 404. Identities take per_page where the other lists take page_size.
TEST_F(SampleServer, ListsHonourPaging) {
  const struct {
    std::string target;
    const char* member;
    std::size_t count;
    const char* first;  // the first item's uuid member, or ""
  } cases[] = {
      {"/api/v1/files/scan?" + k() + "&page_size=2", "files", 2, "f1"},
      {"/api/v1/files/scan?" + k() + "&page_size=2&page=2", "files", 1, "f3"},
      {"/api/v1/files/scan?" + k() + "&page_size=0", "files", 0, ""},
      {"/api/v1/files/scan?" + k() + "&page_size=2&page=99999999999999", "files", 0, ""},
      {"/api/v1/identities?" + k() + "&page=1&per_page=1000", "identities", 2, "p1"},
      {"/api/v1/identities?" + k() + "&page=2&per_page=1", "identities", 1, "p2"},
      {"/api/v1/identity/p1/faces?" + k() + "&page_size=1", "faces", 1, "f1"},
      {"/api/v1/identity/p1/faces?" + k() + "&page_size=100", "faces", 2, "f1"},
      {"/api/v1/identity/p2/traces?" + k() + "&page_size=100", "traces", 0, ""},
  };
  for (const auto& c : cases) {
    auto response = get(c.target);
    ASSERT_EQ(response.result_int(), 200) << c.target << " " << response.body();
    const json::value document = json::parse(response.body());
    const auto& list = document.at(c.member).as_array();
    EXPECT_EQ(list.size(), c.count) << c.target;
    // An empty `first` marks the rows with an empty list, where list[0] must not be touched.
    if (*c.first) {
      // A face carries both uuids, so file_uuid is preferred where it exists; identities have only
      // identity_uuid.
      auto uuid = list[0].as_object().contains("file_uuid") && std::string(c.member) != "identities"
                      ? list[0].at("file_uuid")
                      : list[0].at("identity_uuid");
      EXPECT_EQ(uuid.as_string(), c.first) << c.target;
    }
  }
  const json::value document = json::parse(get("/api/v1/files/scan?" + k() + "&page_size=5").body());
  const auto& files = document.at("files").as_array();
  // to_number accepts a signed or unsigned JSON integer, whichever the parser stored; as_uint64
  // would accept only the unsigned kind.
  EXPECT_EQ(files[0].at("file_size").to_number<std::uint64_t>(), clip_size);
  EXPECT_EQ(files[1].at("file_size").to_number<std::uint64_t>(), 0u);  // media missing on disk
  EXPECT_EQ(get("/api/v1/files/scan?" + k() + "&page_size=-1").result_int(), 400);
  EXPECT_EQ(get("/api/v1/identity/nobody/faces?" + k() + "&page_size=1").result_int(), 404);
}

// The rows walk through the cases of a Range header on 1000 bytes. "-5" means the last five, so it
// starts at 1000 - 5 = 995, and an end of 5000 is cut to 999. A start at 1000 or a suffix of 0
// selects nothing and gives 416. A reversed range and a list of ranges are ignored, and the whole
// clip comes back with 200.
TEST_F(SampleServer, VideoHonoursRanges) {
  const std::string all = clip_bytes();
  const struct {
    const char* range;
    unsigned status;
    std::string content_range;
    std::string body;
  } cases[] = {
      {"", 200, "", all},
      {"bytes=0-9", 206, "bytes 0-9/1000", all.substr(0, 10)},
      {"bytes=990-", 206, "bytes 990-999/1000", all.substr(990)},
      {"bytes=-5", 206, "bytes 995-999/1000", all.substr(995)},
      {"bytes=500-5000", 206, "bytes 500-999/1000", all.substr(500)},
      {"bytes=1000-", 416, "bytes */1000", ""},
      {"bytes=-0", 416, "bytes */1000", ""},
      {"bytes=9-2", 200, "", all},
      {"bytes=0-1,5-6", 200, "", all},
  };
  for (const auto& c : cases) {
    // The start and end times are present in each request, yet the expected bytes are those of the
    // whole clip: the times do not cut the file.
    auto response = get("/api/v1/file/f1/video?" + k() + "&start_time=1.5&end_time=99999", c.range);
    EXPECT_EQ(response.result_int(), c.status) << c.range;
    // A header that is absent reads as an empty string, so the rows with "" also check that no
    // Content-Range is sent.
    EXPECT_EQ(response[http::field::content_range], c.content_range) << c.range;
    // Compared inside EXPECT_TRUE so that a failure doesn't print a thousand binary bytes.
    EXPECT_TRUE(response.body() == c.body) << c.range;
    EXPECT_EQ(response[http::field::access_control_allow_origin], "*") << c.range;
    if (c.status != 416) {
      EXPECT_EQ(response[http::field::accept_ranges], "bytes") << c.range;
      EXPECT_EQ(response[http::field::content_type], "video/mp4") << c.range;
    }
  }
  auto thumbnail = get("/api/v1/file/f1/thumbnail?" + k() + "&frame=30");
  EXPECT_EQ(thumbnail.result_int(), 200);
  EXPECT_EQ(thumbnail.body(), "JPEG");
  EXPECT_EQ(thumbnail[http::field::content_type], "image/jpeg");
  EXPECT_EQ(get("/api/v1/file/f2/video?" + k()).result_int(), 404);  // listed, but missing on disk
}

// Tries parent paths, plain and percent-encoded, the real path of a media file, and an empty uuid.
// Each must be 404, because a uuid is looked up among the listed files and not used as a path.
TEST_F(SampleServer, MediaAreFoundByUuidOnly) {
  for (std::string uuid :
       {"..%2F..%2Fetc%2Fpasswd", "../../etc/passwd", "..%2Fsecret.txt", "%2E%2E", "media%2Fa.mp4", ""}) {
    for (std::string kind : {"video", "thumbnail"}) {
      auto response = get("/api/v1/file/" + uuid + "/" + kind + "?" + k());
      EXPECT_EQ(response.result_int(), 404) << uuid << " " << kind;
      EXPECT_EQ(response.body().find("not for clients"), std::string::npos);
    }
  }
}

TEST_F(SampleServer, SearchRanksByWordsAndHonoursLimit) {
  auto results = [](const std::string& body) {
    auto response = search(body);
    EXPECT_EQ(response.result_int(), 200) << body;
    std::vector<std::pair<std::string, double>> out;
    const json::value document = json::parse(response.body());
    // as_double() throws on a JSON integer, so the server has to write a full match as a
    // floating-point number and not as a bare 1.
    for (const auto& r : document.at("results").as_array())
      out.emplace_back(std::string(r.at("summary").as_string()).substr(0, 10), r.at("similarity").as_double());
    return out;
  };
  using Hits = std::vector<std::pair<std::string, double>>;
  // Case is ignored, and "in" and "the" don't count, which leaves dog and harbour. The first
  // summary has both, 2/2 = 1.0; the others have one each, 1/2 = 0.5, and equal scores keep the
  // catalogue's order. These fractions are exact in a double, so they can be compared with ==.
  EXPECT_EQ(results(R"({"limit":20,"query":"Dog in the HARBOUR"})"),
            (Hits{{"A woman wa", 1.0}, {"Boats in t", 0.5}, {"A dog chas", 0.5}}));
  // The limit is applied after ranking, so the one result left is the best match.
  EXPECT_EQ(results(R"({"limit":1,"query":"dog harbour"})"), (Hits{{"A woman wa", 1.0}}));
  EXPECT_EQ(results(R"({"limit":20,"query":""})"), Hits{});
  EXPECT_EQ(results(R"({"limit":0,"query":"dog"})"), Hits{});
  EXPECT_EQ(results(R"({"limit":20,"query":"zebra"})"), Hits{});
  // An empty query or a limit of 0 is valid and finds nothing, but a missing member, a limit of
  // the wrong type or a negative one is refused.
  for (const char* bad :
       {"", "{}", R"({"limit":"20","query":"dog"})", R"({"limit":-1,"query":"dog"})", R"({"limit":1})"})
    EXPECT_EQ(search(bad).result_int(), 400) << bad;
}

// Sends three requests over one socket. If the server closed it after an answer, the next write or
// read would throw.
TEST_F(SampleServer, KeepsConnectionsAlive) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  for (int i = 0; i < 3; ++i) {
    http::request<http::string_body> request(http::verb::get, "/api/v1/identities?" + k(), 11);
    EXPECT_EQ(send(std::move(request), &socket).result_int(), 200);
  }
}

TEST_F(SampleServer, ServesASyntheticLibraryPageByPage) {
  // Loaded afresh, because the fixture moved its own catalogue into api_.
  auto catalogue = load_catalogue(dir_);
  ASSERT_TRUE(catalogue) << catalogue.error();
  catalogue->synthetic = std::make_shared<const SyntheticLibrary>(1234);
  const Api api(std::move(catalogue).value(), key);
  asio::io_context io;
  const auto bound = start_server(io, api, 0);
  ASSERT_TRUE(bound) << bound.error();
  const auto real_port = port_;
  // From here on get() talks to the second server, until the old port is put back below.
  port_ = *bound;
  std::thread serving([&] { io.run(); });
  // A second library of the same size gives the same files, since each is worked out from its
  // position, so it can serve as the expected answer.
  const SyntheticLibrary library(1234);
  // Page 3 of 500 starts at (3 - 1) * 500 = 1000 and has 1234 - 1000 = 234 files left; page 9
  // would start at 4000, past the end.
  const struct {
    std::string query;
    std::size_t count;
    std::uint64_t first;  // position of the first file listed
  } cases[] = {
      {"&page_size=500", 500, 0},      {"&page_size=500&page=3", 234, 1000},
      {"&page_size=1000000", 1234, 0}, {"&page_size=500&page=9", 0, 0},
      {"&page_size=0", 0, 0},
  };
  for (const auto& c : cases) {
    auto response = get("/api/v1/files/scan?" + k() + c.query);
    ASSERT_EQ(response.result_int(), 200) << c.query;
    const json::value document = json::parse(response.body());
    const auto& files = document.at("files").as_array();
    ASSERT_EQ(files.size(), c.count) << c.query;
    // The total is that of the library, whatever the page holds.
    EXPECT_EQ(document.at("total").to_number<std::uint64_t>(), 1234u) << c.query;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto expected = library.at(c.first + i);
      ASSERT_EQ(files[i].at("file_uuid").as_string(), expected.uuid) << c.query << " " << i;
      ASSERT_EQ(files[i].at("file_name").as_string(), expected.name) << c.query << " " << i;
      ASSERT_EQ(files[i].at("modified_time").as_string(), expected.modified_time) << c.query << " " << i;
    }
  }
  // Every synthetic file lends a thumbnail of the catalogue; nothing else is found.
  EXPECT_EQ(get("/api/v1/file/" + library.at(7).uuid + "/thumbnail?" + k()).body(), "JPEG");
  // Changes one character and keeps the length, so the uuid still looks right but belongs to no
  // file.
  auto forged = library.at(7).uuid;
  forged[0] = forged[0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(get("/api/v1/file/" + forged + "/thumbnail?" + k()).result_int(), 404);
  // While a synthetic library is served, the catalogue's own files can't be reached by uuid.
  EXPECT_EQ(get("/api/v1/file/f1/thumbnail?" + k()).result_int(), 404);
  port_ = real_port;
  // The thread must be joined before `io` and `api` go out of scope, since it runs handlers that
  // use both.
  io.stop();
  serving.join();
}

TEST(SyntheticLibrary, SpreadsOverEveryMonthWithOneBusyOne) {
  // August counts as 7 from zero, so the index is (2019 - 1980) * 12 + 7 = 475.
  constexpr std::size_t busy = (SyntheticLibrary::busy_year - SyntheticLibrary::first_year) * 12 + 7;
  // The busy month gets a tenth, rounded down: 7 files give 0 and 600 give 60. At 2,000,000 a
  // tenth would be 200,000, but the cap holds it at 100,000. There are 47 * 12 = 564 months, and
  // only the sizes from 50,000 up are expected to fill them all.
  const struct {
    std::uint64_t size;
    std::uint64_t in_busy_month;
    bool every_month;
  } cases[] = {
      {1, 0, false},
      {7, 0, false},
      {600, 60, false},
      {50'000, 5'000, true},
      {1'000'000, 100'000, true},
      {2'000'000, 100'000, true},
  };
  for (const auto& c : cases) {
    const SyntheticLibrary library(c.size);
    std::uint64_t sum = 0;
    std::uint64_t empty = 0;
    std::uint64_t fullest_other = 0;
    for (std::size_t m = 0; m < SyntheticLibrary::months; ++m) {
      sum += library.files_in_month(m);
      empty += library.files_in_month(m) == 0 ? 1 : 0;
      if (m != busy) fullest_other = std::max(fullest_other, library.files_in_month(m));
    }
    EXPECT_EQ(sum, c.size) << c.size;
    EXPECT_EQ(library.files_in_month(busy), c.in_busy_month) << c.size;
    // In the two smallest libraries the busy month is empty; the floor of 2 then allows each other
    // month one file at most.
    EXPECT_LT(fullest_other, std::max<std::uint64_t>(c.in_busy_month, 2)) << c.size;
    if (c.every_month) {
      EXPECT_EQ(empty, 0u) << c.size;
    }
    // The oldest file comes last, always by the same name.
    const auto oldest = library.at(c.size - 1);
    EXPECT_EQ(oldest.name, "scan_19800101_000001.jpg") << c.size;
    EXPECT_EQ(oldest.modified_time.substr(0, 11), "1980-01-01T") << c.size;
    // Goes from position to uuid and back for the newest end, the middle and the oldest file. An
    // empty optional equals no position, so an unknown uuid fails too.
    for (std::uint64_t p : {std::uint64_t{0}, c.size / 2, c.size - 1})
      EXPECT_EQ(library.position_of(library.at(p).uuid), p) << c.size;
  }
  // The files' times fall in the months the table gives them, each a valid
  // date of the server's form.
  const SyntheticLibrary library(50'000);
  std::vector<std::uint64_t> counted(SyntheticLibrary::months, 0);
  std::set<std::string> uuids;
  for (std::uint64_t p = 0; p < library.size(); ++p) {
    const auto f = library.at(p);
    // "2019-08-14T09:26:53Z" has 20 characters. Checked first, so that the fixed offsets below are
    // inside the string.
    ASSERT_EQ(f.modified_time.size(), 20u) << f.modified_time;
    ASSERT_EQ(f.modified_time[10], 'T');
    const int year = std::stoi(f.modified_time.substr(0, 4));
    const int month = std::stoi(f.modified_time.substr(5, 2));
    const int day = std::stoi(f.modified_time.substr(8, 2));
    ASSERT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31) << f.modified_time;
    // The same numbering as files_in_month: August 2019 lands at 39 * 12 + 8 - 1 = 475.
    counted[static_cast<std::size_t>(year - SyntheticLibrary::first_year) * 12 + month - 1] += 1;
    uuids.insert(f.uuid);
  }
  for (std::size_t m = 0; m < SyntheticLibrary::months; ++m) ASSERT_EQ(counted[m], library.files_in_month(m)) << m;
  // The set drops duplicates, so equal sizes mean that no two of the 50,000 files share a uuid.
  EXPECT_EQ(uuids.size(), library.size());
}

// Each round overwrites catalogue.json with one bad media path and loads it again. The third path
// starts inside the folder but climbs out: media/../../x.mp4 comes down to ../x.mp4.
TEST(Catalogue, RefusesMediaOutsideItsDirectory) {
  auto dir = fs::temp_directory_path() / ("kestrova-bad-catalogue-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const char* media : {"../outside.mp4", "/etc/passwd", "media/../../x.mp4"}) {
    std::ofstream(dir / "catalogue.json")
        << R"({"files":[{"file_uuid":"f","file_name":"x.mp4","media":)" << json::serialize(json::value(media)) << "}]}";
    EXPECT_FALSE(load_catalogue(dir)) << media;
  }
  // "link/passwd" is relative and has no "..", so a check of the text alone would let it through.
  // Refusing it takes resolving the link.
  fs::create_directory_symlink("/etc", dir / "link");
  std::ofstream(dir / "catalogue.json") << R"({"files":[{"file_uuid":"f","file_name":"x","media":"link/passwd"}]})";
  EXPECT_FALSE(load_catalogue(dir));
  // Removes the link itself and does not follow it into its target.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kestrova::sample

// Arbitrary requests against the sample server's API, on a small catalogue
// written at start-up. The first byte picks the form: raw bytes through the
// same HTTP parser the server reads connections with, or a GET/POST whose
// target, Range header and body come straight from the input. Every request
// that parses gets one complete answer.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

#include "api.hpp"
#include "catalogue.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using Request = http::request<http::string_body>;

// Two files (one without a thumbnail), two people, a face, a trace and two
// searchable segments: enough for every route to find something.
constexpr std::string_view catalogue_json = R"({
  "files": [
    {"file_uuid": "f1", "file_name": "clip.mp4", "media": "media/clip.mp4", "thumbnail": "media/clip.jpg",
     "modified_time": "2024-05-18T07:42:10Z", "is_registered": true},
    {"file_uuid": "f2", "file_name": "empty.mp4", "media": "media/empty.mp4"}
  ],
  "identities": [{"identity_uuid": "p1", "name": "Ann"}, {"identity_uuid": "p2", "name": "Bo"}],
  "faces": [{"identity_uuid": "p1", "id": 1, "file_uuid": "f1", "frame_number": 3, "confidence": 0.9}],
  "traces": [{"identity_uuid": "p1", "trace_id": 7, "file_uuid": "f1", "first_sec": 1, "last_sec": 2}],
  "segments": [
    {"file_uuid": "f1", "start_time": 0, "end_time": 1.5, "summary": "a boat leaves the harbour at dawn"},
    {"file_uuid": "gone", "start_time": 2, "end_time": 3, "summary": "people cross the street"}
  ]
})";

struct Fixture {
  fs::path dir;
  std::unique_ptr<kestrova::sample::Api> api;

  Fixture() {
    dir = fs::temp_directory_path() / ("kestrova-fuzz-catalogue-" + std::to_string(::getpid()));
    fs::create_directories(dir / "media");
    std::ofstream(dir / "catalogue.json") << catalogue_json;
    std::ofstream(dir / "media" / "clip.mp4", std::ios::binary) << std::string(1000, 'v');
    std::ofstream(dir / "media" / "clip.jpg", std::ios::binary) << "\xFF\xD8\xFF thumbnail";
    std::ofstream(dir / "media" / "empty.mp4", std::ios::binary);
    auto loaded = kestrova::sample::load_catalogue(dir);
    if (!loaded) {
      std::fprintf(stderr, "catalogue: %s\n", loaded.error().c_str());
      std::abort();
    }
    api = std::make_unique<kestrova::sample::Api>(std::move(loaded).value(), "k");
  }
  ~Fixture() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

Fixture* fixture = nullptr;

// Writes the whole answer into nowhere, as the server would to a socket.
void answer(Request request) {
  http::message_generator generator = fixture->api->handle(std::move(request));
  for (int rounds = 0; !generator.is_done(); ++rounds) {
    boost::beast::error_code ec;
    auto buffers = generator.prepare(ec);
    if (ec) return;
    std::size_t n = boost::asio::buffer_size(buffers);
    if (n == 0 && rounds > 1000) {
      std::fprintf(stderr, "answer makes no progress\n");
      std::abort();
    }
    generator.consume(n);
  }
}

void raw_request(std::string_view bytes) {
  http::request_parser<http::string_body> parser;  // the defaults http::async_read uses
  parser.eager(true);
  boost::beast::error_code ec;
  while (!bytes.empty() && !parser.is_done()) {
    std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec == http::error::need_more) return;
    if (ec) return;
    if (used == 0) return;
    bytes.remove_prefix(used);
  }
  if (!parser.is_done()) {
    parser.put_eof(ec);
    if (ec || !parser.is_done()) return;
  }
  answer(parser.release());
}

// "<target>\n<range>\n<body>"
void shaped_request(http::verb method, std::string_view bytes) {
  auto cut = [&bytes] {
    auto end = bytes.find('\n');
    auto part = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    return part;
  };
  const auto target = cut();
  const auto range = cut();
  Request request(method, target, 11);
  if (!range.empty()) request.set(http::field::range, range);
  request.body() = std::string(bytes);
  request.prepare_payload();
  answer(std::move(request));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static Fixture instance;
  fixture = &instance;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      raw_request(rest);
      break;
    case 1:
      shaped_request(http::verb::get, rest);
      break;
    default:
      shaped_request(http::verb::post, rest);
      break;
  }
  return 0;
}

// Arbitrary addresses against the test page build, and arbitrary bytes as a
// stored asset stream. Every request must be answered: the page's origin in
// the headers, and the document whenever a path names nothing.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/decode.h>

#include "app/assets.hpp"
#include "app/page_serving.hpp"
#include "fixture_assets.hpp"

namespace {

using namespace kestrova::app;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(std::min<std::size_t>(detail.size(), 400)), detail.data());
  std::abort();
}

constexpr std::string_view server_url = "http://127.0.0.1:3002";

void check_headers(const PageResponse& response, std::string_view address) {
  if (response.headers.size() != 3 || response.headers[0].first != "Content-Type" ||
      response.headers[1] !=
          std::pair<std::string, std::string>{"Access-Control-Allow-Origin", std::string(page_origin)} ||
      response.headers[2] !=
          std::pair<std::string, std::string>{"Content-Security-Policy", content_security_policy(server_url)})
    fail("unexpected headers", address);
}

// The test build holds the document, so every address gets a 200.
void serve_fixture(std::string_view address) {
  const PageResponse response = serve_page_request(fixture_assets(), address, server_url);
  check_headers(response, address);
  if (response.status != 200 || response.body.empty()) fail("fixture request not served", address);
}

// How many bytes a stream decodes to, stopping early past `cap`: the assets
// are our own build output, so a stream that expands without bound is not a
// case the host has to survive.
std::size_t decoded_size_upto(std::span<const unsigned char> stream, std::size_t cap) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::array<std::uint8_t, 1 << 16> scratch;
  std::size_t available_in = stream.size(), total = 0;
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    std::size_t available_out = scratch.size();
    std::uint8_t* next_out = scratch.data();
    auto result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    total += scratch.size() - available_out;
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT || total > cap) break;
  }
  BrotliDecoderDestroyInstance(state);
  return total;
}

// The bytes as the stored stream of the document: a damaged document
// answers 500 naming the requested path, a decodable one is served.
void serve_stream_as_document(std::span<const unsigned char> stream) {
  if (decoded_size_upto(stream, 16u << 20) > (16u << 20)) return;
  const auto decoded = brotli_decode(stream);

  const std::array<PageAsset, 1> assets = {PageAsset{"/index.html", stream}};
  const AssetSet set(assets);
  const std::string address = std::string(page_origin) + "/library/";
  const PageResponse response = serve_page_request(set, address, server_url);
  check_headers(response, address);
  if (decoded) {
    if (response.status != 200 || response.body != sanitize_utf8(*decoded))
      fail("decodable document not served", address);
  } else if (response.status != 500 || response.body != "asset not found: library") {
    fail("damaged document not reported", response.body);
  }
}

// One of the real stored streams with bytes flipped (and maybe cut short),
// as a damaged build would leave it: decoding fails or yields something.
void decode_damaged_fixture(std::span<const std::uint8_t> edits) {
  const auto all = fixture_assets().assets();
  if (edits.empty() || all.empty()) return;
  const auto& asset = all[edits[0] % all.size()];
  std::vector<unsigned char> stream(asset.data.begin(), asset.data.end());
  for (std::size_t i = 1; i + 2 < edits.size(); i += 3)
    stream[((std::size_t{edits[i]} << 8) | edits[i + 1]) % stream.size()] ^= edits[i + 2];
  if (edits[0] & 0x80) stream.resize(edits.size() * 37 % stream.size());
  if (decoded_size_upto(stream, 16u << 20) > (16u << 20)) return;
  (void)brotli_decode(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  serve_fixture(bytes);
  serve_fixture(std::string(page_origin) + std::string(bytes));
  serve_fixture(std::string(page_origin) + "/" + std::string(bytes));

  // UTF-8 repair must itself give valid UTF-8: a second pass changes nothing.
  const std::string repaired = sanitize_utf8(bytes);
  if (sanitize_utf8(repaired) != repaired) fail("repair is not idempotent", bytes);

  serve_stream_as_document({data, size});
  decode_damaged_fixture({data, size});
  return 0;
}

/*
 * Checks how requests under the page's own scheme are answered. A page address is resolved to an
 * embedded asset, with a fallback to the index document, and the reply carries a content type and
 * a security policy built from the server address. Two other address forms are parsed apart from
 * assets: streamed calls under _call and read acknowledgements under _read. The remaining tests
 * cover the type detection and the UTF-8 repair. Expected bodies are read from the fixture folder
 * on disk, so the embedded assets must match those files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>

#include "app/content_type.hpp"
#include "app/log.hpp"
#include "app/page_serving.hpp"
#include "fixture_assets.hpp"

namespace {

using namespace kestrova::app;

// Opened in binary so the bytes compare exactly. A file that cannot be opened gives an empty
// string, which then shows up as a body mismatch.
std::string fixture(const std::string& relative) {
  std::ifstream in(std::filesystem::path(KESTROVA_FIXTURE_DIR) / relative, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

std::string header(const PageResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return "<none>";
}

struct Case {
  std::string address;
  std::string file;  // fixture file whose bytes are served
  std::string type;
};

// GoogleTest finds this by argument lookup and shows the address of a failing case instead of the
// raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << '"' << c.address << '"'; }

class ServePage : public testing::TestWithParam<Case> {};

TEST_P(ServePage, ServesTheRightFileWithItsType) {
  const auto& c = GetParam();
  const auto response = serve_page_request(fixture_assets(), c.address, "http://127.0.0.1:3002");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, fixture(c.file));
  EXPECT_EQ(header(response, "Content-Type"), c.type);
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "kestrova://localhost");
  EXPECT_EQ(header(response, "Content-Security-Policy"), content_security_policy("http://127.0.0.1:3002"));
  EXPECT_EQ(response.headers.size(), 3u) << "no caching headers";
}

// Query and fragment are dropped and percent escapes decoded before the lookup, so Search%2Epng
// finds Search.png. Names are case-sensitive: /Icons/ misses icons/ and gets the index. What names
// no asset, from a page route to bytes that are not UTF-8, still answers 200 with the index
// document, and so does another host even when its path names a real asset.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ServePage,
    testing::Values(Case{"kestrova://localhost", "index.html", "text/html"},
                    Case{"kestrova://localhost/", "index.html", "text/html"},
                    Case{"kestrova://localhost/index.html", "index.html", "text/html"},
                    Case{"kestrova://localhost/assets/index-BXXbgmgw.js?v=2#top", "assets/index-BXXbgmgw.js",
                         "text/javascript"},
                    Case{"kestrova://localhost/assets/index-B7dM6B6s.css", "assets/index-B7dM6B6s.css", "text/css"},
                    Case{"kestrova://localhost/library", "index.html", "text/html"},
                    Case{"kestrova://localhost/library/", "index.html", "text/html"},
                    Case{"kestrova://localhost/search?q=1", "index.html", "text/html"},
                    Case{"kestrova://localhost/icons/Search%2Epng", "icons/Search.png", "image/png"},
                    Case{"kestrova://localhost/icons/Library.png", "icons/Library.png", "image/png"},
                    Case{"kestrova://localhost/Icons/Search.png", "index.html", "text/html"},
                    Case{"kestrova://localhost/missing.png", "index.html", "text/html"},
                    Case{"kestrova://localhost/assets/", "index.html", "text/html"},
                    Case{"kestrova://localhost/%FF%FE", "index.html", "text/html"},
                    Case{"kestrova://localhost/../index.html", "index.html", "text/html"},
                    Case{"kestrova://elsewhere/icons/Search.png", "index.html", "text/html"},
                    Case{"", "index.html", "text/html"}));

TEST(ServePage, LogsEachFallbackAndFailsOnlyWithoutADocument) {
  std::vector<std::string> lines;
  // The sink holds a reference to the local list, so it must be removed before this test returns;
  // the last line does that.
  set_log_sink([&](LogLevel level, std::string_view message) {
    lines.push_back((level == LogLevel::error ? "E " : "D ") + std::string(message));
  });

  // The bare name is tried first, then name.html, name/index.html and index.html. Each line
  // reports a miss and the candidate tried next, so three lines mean that the fourth candidate was
  // served.
  serve_page_request(fixture_assets(), "kestrova://localhost/people", "http://127.0.0.1:3002");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "D Asset `people` not found; fallback to people.html",
                       "D Asset `people` not found; fallback to people/index.html",
                       "D Asset `people` not found; fallback to index.html",
                   }));

  // A damaged document stream counts as absent, so nothing can be served.
  static constexpr unsigned char damaged[] = {0x1b, 0xff, 0x00, 0x42};
  static constexpr PageAsset broken[] = {{"/index.html", damaged}};
  const AssetSet set(broken);
  // Drops the lines of the first request, so that the last line checked below belongs to this one.
  lines.clear();
  const auto response = serve_page_request(set, "kestrova://localhost/library", "https://gpu.example");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, "asset not found: library");
  // The error reply is plain text but keeps the same origin and policy headers as a served page.
  EXPECT_EQ(header(response, "Content-Type"), "text/plain");
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "kestrova://localhost");
  EXPECT_EQ(header(response, "Content-Security-Policy"), content_security_policy("https://gpu.example"));
  EXPECT_EQ(lines.back(), "E asset not found: library");
  set_log_sink(nullptr);
}

// Everything but images and media comes from the page itself, and those only
// from the server in use besides: the one place the page may send its key.
TEST(ServePage, PolicyAdmitsMediaFromTheServerInUseOnly) {
  // Ends inside img-src on purpose: the server's source is appended to that directive, after
  // 'self', before media-src begins.
  const std::string fixed =
      "default-src 'none'; script-src 'self'; worker-src 'self'; style-src 'self'; img-src 'self'";
  const std::string tail = "; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  // The source is a normalised origin: the host in lower case, the trailing slash and the scheme's
  // default port dropped, another port kept. A final dot in the host name stays.
  struct {
    std::string server_url, source;
  } cases[] = {
      {"http://127.0.0.1:3002", "http://127.0.0.1:3002"},
      {"http://127.0.0.1:3002/", "http://127.0.0.1:3002"},
      {"https://GPU.Example:8443", "https://gpu.example:8443"},
      {"https://gpu.example:443", "https://gpu.example"},
      {"https://gpu.example.", "https://gpu.example."},
      {"http://analysis.lan", "http://analysis.lan"},
      {"http://[::1]:3002", "http://*:3002"},  // a policy cannot name an IPv6 literal
  };
  for (const auto& c : cases)
    EXPECT_EQ(content_security_policy(c.server_url), fixed + " " + c.source + "; media-src " + c.source + tail)
        << c.server_url;
  // An address that is no http or https server adds no source: images stay limited to the page
  // itself, and media are refused altogether.
  for (const char* not_a_server : {"", "ftp://gpu.example", "not a url", "http://"})
    EXPECT_EQ(content_security_policy(not_a_server), fixed + "; media-src 'none'" + tail) << not_a_server;
}

// A known signature in the bytes beats the suffix, so PNG bytes named a.js are image/png. Markup
// is weaker: "<html>" in a.svg stays an SVG. With neither a signature nor a known suffix the type
// is text/html.
TEST(ServePage, ContentTypeFollowsBytesThenPathSuffix) {
  struct {
    std::string path, bytes, type;
  } cases[] = {
      {"a.js", "\x89PNG\r\n\x1a\nrest", "image/png"},
      {"a.txt", "<!DOCTYPE html><html>", "text/html"},
      {"a.svg", "<html>", "image/svg+xml"},
      {"a.json", "{}", "application/json"},
      {"a.mjs", "export {}", "text/javascript"},
      {"a.ico", "xx", "image/vnd.microsoft.icon"},
      {"a.styl", "x", "text/css"},
      {"a.unknown", "x", "text/html"},
      {"noext", "x", "text/html"},
      {"a.bin", "\xFF\xD8\xFF\xE0", "image/jpeg"},
  };
  for (const auto& c : cases) EXPECT_EQ(kestrova::app::content_type_for(c.path, c.bytes), c.type) << c.path;
}

// The name is the part after _call/ and the arguments are percent-decoded JSON that must be an
// object, so an array or broken JSON is refused. No query at all means "{}", but a query without
// args is refused. An escaped slash in the name does not get through either.
TEST(StreamedCall, ReadsOnlyCallsOfThePageOrigin) {
  const struct {
    const char* address;
    const char* name;  // nullptr: not a streamed call
    const char* args;
  } cases[] = {
      {"kestrova://localhost/_call/get_files?args=%7B%22pageSize%22%3A1000000%7D", "get_files",
       R"({"pageSize":1000000})"},
      {"kestrova://localhost/_call/get_files", "get_files", "{}"},
      {"kestrova://localhost/_call/get_files?args=%7B%7D#x", "get_files", "{}"},
      {"kestrova://localhost/_call/get_files?args=%5B1%5D", nullptr, ""},
      {"kestrova://localhost/_call/get_files?args=%7Bnope", nullptr, ""},
      {"kestrova://localhost/_call/get_files?other=1", nullptr, ""},
      {"kestrova://localhost/_call/", nullptr, ""},
      {"kestrova://localhost/_call/a%2Fb", nullptr, ""},
      {"kestrova://localhost/index.html", nullptr, ""},
      {"kestrova://elsewhere/_call/get_files", nullptr, ""},
      {"https://localhost/_call/get_files", nullptr, ""},
  };
  for (const auto& c : cases) {
    const auto call = streamed_call(c.address);
    // Asserted first, because a row with a null name has nothing to compare below; the loop then
    // moves on.
    ASSERT_EQ(call.has_value(), c.name != nullptr) << c.address;
    if (!call) continue;
    EXPECT_EQ(call->name, c.name) << c.address;
    // The serializer writes no spaces, so the expected text must be compact as well.
    EXPECT_EQ(boost::json::serialize(call->args), c.args) << c.address;
  }
}

// Unlike the arguments of a call, the byte count is required. Zero is accepted; a sign, trailing
// letters or a number too large for 64 bits refuse the whole address instead of being cut to a
// usable part.
TEST(PiecesRead, ReadsOnlyAcknowledgementsOfThePageOrigin) {
  const struct {
    const char* address;
    const char* name;  // nullptr: not one
    std::uint64_t bytes;
  } cases[] = {
      {"kestrova://localhost/_read/0af3?bytes=262144", "0af3", 262144},
      {"kestrova://localhost/_read/0af3?bytes=0", "0af3", 0},
      {"kestrova://localhost/_read/0af3?bytes=-1", nullptr, 0},
      {"kestrova://localhost/_read/0af3?bytes=12x", nullptr, 0},
      {"kestrova://localhost/_read/0af3?bytes=99999999999999999999999", nullptr, 0},
      {"kestrova://localhost/_read/0af3", nullptr, 0},
      {"kestrova://localhost/_read/?bytes=1", nullptr, 0},
      {"kestrova://localhost/_read/a%2Fb?bytes=1", nullptr, 0},
      {"kestrova://elsewhere/_read/0af3?bytes=1", nullptr, 0},
  };
  for (const auto& c : cases) {
    const auto read = pieces_read(c.address);
    ASSERT_EQ(read.has_value(), c.name != nullptr) << c.address;
    if (!read) continue;
    EXPECT_EQ(read->name, c.name) << c.address;
    EXPECT_EQ(read->bytes, c.bytes) << c.address;
  }
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(sanitize_utf8("plain"), "plain");
  EXPECT_EQ(sanitize_utf8("caf\xC3\xA9 \xE2\x9C\x93"), "caf\xC3\xA9 \xE2\x9C\x93");
  // The literal is split because a hex escape takes every hex digit that follows: "\xFFb" would be
  // read as one escape.
  EXPECT_EQ(sanitize_utf8("a\xFF"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(sanitize_utf8("\xC3"), "\xEF\xBF\xBD");                  // truncated
  // The number of replacements depends on the fault: the overlong pair gives two, one for each
  // byte, while the three bytes of a surrogate below give a single one.
  EXPECT_EQ(sanitize_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
  EXPECT_EQ(sanitize_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD");          // surrogate
}

}  // namespace

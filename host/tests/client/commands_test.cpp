/*
 * Runs the client's commands against a loopback HTTP server and checks both ends of the exchange:
 * the request the server recorded, and the list or error the command came back with. A test
 * installs a handler or a fixed reply, starts a command on the fixture's pool and waits for its
 * future, so the record is read after the call is over. The server keeps its handler, its record
 * and its connection count for the whole test, so loops clear the record, and connection checks
 * compare counts from before and after. Error texts are searched for the key, because a server may
 * echo it.
 */
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>

#include "command_test_support.hpp"

namespace kestrova::client {
namespace {

using loopback::Reply;

// The fixture's settings carry this same key, so a target built from it matches what was sent. It
// holds only letters, digits and underscores, which go into a URL without escaping.
constexpr const char* key = test_key;

// Every request gets an empty object unless a case says otherwise.
class CommandsTest : public CommandTest {
 protected:
  // An object without the list member still counts as an empty list under a 200, so this reply is
  // enough for a command to succeed. Tests that need another reply replace the handler.
  void SetUp() override { answer({200, "application/json", "{}"}); }
};

// Holds no settings of its own, so the same command runs with the fixture's settings or, through
// the two-argument start(), with others. Its 500 comes back as page_size in the expected targets.
const Command files = [](const ServerSettings& s) { return get_files(s, 500); };

// Page sizes are sent as given, with no clamping: 0 stays 0 and the largest 64-bit value keeps all
// its digits.
TEST_F(CommandsTest, SendsEachRequestInItsShape) {
  // The key is the first query parameter, so a GET's own parameters follow it with "&". The search
  // adds none, because its query and limit travel in the body.
  const std::string k = std::string("?api_key=") + key;
  const struct {
    const char* name;
    Command command;
    // The exact target as sent. Reserved characters in a uuid are escaped so that it stays one
    // path segment: "a/b?c#d%e" becomes "a%2Fb%3Fc%23d%25e". The dots of ".." are escaped too,
    // since plain ones would read as a step up the path. An empty uuid leaves an empty segment.
    std::string target;
  } cases[] = {
      {"files", files, "/api/v1/files/scan" + k + "&page_size=500"},
      {"files_zero", [](const ServerSettings& s) { return get_files(s, 0); },
       "/api/v1/files/scan" + k + "&page_size=0"},
      {"files_max", [](const ServerSettings& s) { return get_files(s, UINT64_MAX); },
       "/api/v1/files/scan" + k + "&page_size=18446744073709551615"},
      {"people", [](const ServerSettings& s) { return get_people(s, 1, 1000); },
       "/api/v1/identities" + k + "&page=1&per_page=1000"},
      {"faces", [](const ServerSettings& s) { return get_faces(s, "0f8e2c4a-1b2d-4e5f-8a9b-0c1d2e3f4a5b", 100); },
       "/api/v1/identity/0f8e2c4a-1b2d-4e5f-8a9b-0c1d2e3f4a5b/faces" + k + "&page_size=100"},
      {"traces", [](const ServerSettings& s) { return get_traces(s, "abc", 7); },
       "/api/v1/identity/abc/traces" + k + "&page_size=7"},
      {"faces_empty_uuid", [](const ServerSettings& s) { return get_faces(s, "", 100); },
       "/api/v1/identity//faces" + k + "&page_size=100"},
      {"traces_awkward_uuid", [](const ServerSettings& s) { return get_traces(s, "a/b?c#d%e", 1); },
       "/api/v1/identity/a%2Fb%3Fc%23d%25e/traces" + k + "&page_size=1"},
      {"faces_dotdot_uuid", [](const ServerSettings& s) { return get_faces(s, "..", 1); },
       "/api/v1/identity/%2E%2E/faces" + k + "&page_size=1"},
      {"search", [](const ServerSettings& s) { return search_llm_smart(s, "x", 20); }, "/api/v1/search/llm-smart" + k},
  };
  for (const auto& c : cases) {
    // The record grows over the whole test; without this the count of one below would fail from
    // the second case on.
    server_.clear_requests();
    EXPECT_TRUE(call(c.command)) << c.name;
    auto requests = server_.requests();
    // An ASSERT, because the lines after it index the first request.
    ASSERT_EQ(requests.size(), 1u) << c.name;
    EXPECT_EQ(requests[0].target, c.target) << c.name;
    // The name is made a std::string because comparing two const char* would compare pointers, not
    // text.
    EXPECT_EQ(requests[0].method, std::string(c.name) == "search" ? "POST" : "GET") << c.name;
    EXPECT_EQ(requests[0].host, "127.0.0.1:" + std::to_string(server_.port())) << c.name;
  }
}

// The key goes into URLs as docs/architecture.md, "The key in URLs", says;
// the page's tests hold the same table. Whatever the key holds, the server
// reads back exactly the key, whether it takes "+" for a space or not, and a
// refusal that echoes the request's target still hides the key.
TEST_F(CommandsTest, AnAwkwardKeyArrivesUnchanged) {
  const struct {
    const char* key;
    const char* in_url;
  } cases[] = {
      {"kestr_0123456789abcdef_1700000000_cafef00d", "kestr_0123456789abcdef_1700000000_cafef00d"},
      {"a+b", "a%2Bb"},
      {"k&api_key=other", "k%26api_key%3Dother"},
      {"100%", "100%25"},
      {"%41", "%2541"},
      {"a/b?c#d", "a%2Fb%3Fc%23d"},
      {"two words", "two%20words"},
      {"cl\u00e9 \u732b", "cl%C3%A9%20%E7%8C%AB"},
      {"-._~", "-._~"},
      {"!*'()", "%21%2A%27%28%29"},
  };
  // Puts the whole target, and with it the escaped key, into the error message, so an error text
  // that passed it on untouched would show the key.
  server_.set_handler([](const loopback::RecordedRequest& request) {
    return loopback::Reply{403, "application/json",
                           boost::json::serialize(boost::json::value{{"error", "refused " + request.target}})};
  });
  for (const auto& c : cases) {
    server_.clear_requests();
    // A named variable, so the settings outlive the command, which is given them by reference.
    const ServerSettings settings{server_.base_url(), c.key};
    const auto outcome = start(files, settings).get();
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u) << c.key;
    EXPECT_EQ(requests[0].target, std::string("/api/v1/files/scan?api_key=") + c.in_url + "&page_size=500") << c.key;
    // The parsed target is a view into the recorded string, so `requests` has to stay alive while
    // its parameters are read.
    const auto target = boost::urls::parse_origin_form(requests[0].target);
    ASSERT_TRUE(target) << c.key;
    // Servers differ in how they read a bare "+". For the key "a+b" only the escaped "a%2Bb" gives
    // the same key under both readings.
    for (bool plus_is_space : {false, true}) {
      const auto params = target->params(boost::urls::encoding_opts(plus_is_space));
      // A bare "&" in a key would split it: "k&api_key=other" would arrive as two api_key
      // parameters, "k" and "other".
      ASSERT_EQ(params.count("api_key"), 1u) << c.key;
      EXPECT_EQ((*params.find("api_key")).value, c.key) << c.key;
      EXPECT_EQ((*params.find("page_size")).value, "500") << c.key;
    }
    ASSERT_FALSE(outcome) << c.key;
    // Both spellings must be gone: the key as the settings hold it here, and the escaped one,
    // which is what the handler echoed, on the next line.
    EXPECT_EQ(outcome.error().text.find(c.key), std::string::npos) << outcome.error().text;
    EXPECT_EQ(outcome.error().text.find(c.in_url), std::string::npos) << outcome.error().text;
  }
}

// Compares the body as text, so the order of the members, "limit" before "query", and the lack of
// spaces between them are fixed too.
TEST_F(CommandsTest, SearchBodyIsExactJson) {
  const struct {
    std::string query;
    std::uint64_t limit;
    std::string body;
  } cases[] = {
      {"man in red coat", 20, R"({"limit":20,"query":"man in red coat"})"},
      {"", 0, R"({"limit":0,"query":""})"},
      {"  say \"hi\" \\ back\nslash\ttab ", 18446744073709551615u,
       R"({"limit":18446744073709551615,"query":"  say \"hi\" \\ back\nslash\ttab "})"},
      {"café 猫 \x01", 5, "{\"limit\":5,\"query\":\"café 猫 \\u0001\"}"},
  };
  for (const auto& c : cases) {
    server_.clear_requests();
    // The lambda refers to the table row by reference, which holds because call() waits for the
    // result before the row goes away.
    ASSERT_TRUE(call([&](const ServerSettings& s) { return search_llm_smart(s, c.query, c.limit); }));
    auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, c.body);
    EXPECT_EQ(requests[0].content_type, "application/json");
  }
}

// Under a 200, valid JSON without a usable "files" array is an empty list, not an error. An entry
// whose file_uuid is not a string is dropped, and fields an entry lacks are filled in with 0, ""
// or false. A body that is empty or cut short is a parse failure, and no answer at all is a
// request failure.
TEST_F(CommandsTest, AnswersBecomeListsOrTexts) {
  const std::string big_name(9 << 20, 'x');  // past the HTTP library's default 8 MB cap
  const struct {
    const char* name;
    Reply reply;
    bool ok;
    std::string text;  // ok: the exact list; otherwise the start of the error
  } cases[] = {
      {"listing",
       {200, "application/json", R"({"files":[{"file_uuid":"a","file_name":"b.mp4","file_size":3},{"file_uuid":1}]})"},
       true,
       R"([{"file_uuid":"a","file_name":"b.mp4","file_size":3,"modified_time":"","is_registered":false}])"},
      {"not_found_json", {404, "application/json", R"({"error":"not found"})"}, true, "[]"},
      {"member_object", {200, "application/json", R"({"files":{}})"}, true, "[]"},
      {"member_string", {200, "application/json", R"({"files":"x"})"}, true, "[]"},
      {"member_null", {200, "application/json", R"({"files":null})"}, true, "[]"},
      {"top_level_array", {200, "application/json", R"([{"file_uuid":"a","file_name":"b"}])"}, true, "[]"},
      {"chunked_free_large",
       {200, "application/json", R"({"files":[{"file_uuid":"a","file_name":")" + big_name + "\"}]}"},
       true,
       R"([{"file_uuid":"a","file_name":")" + big_name +
           R"(","file_size":0,"modified_time":"","is_registered":false}])"},
      {"server_error_html",
       {500, "text/html", "<html><body>Internal Server Error</body></html>"},
       false,
       "Request failed: the server answered 500 Internal Server Error"},
      {"empty_body", {204, "text/plain", ""}, false, "Parse failed: "},
      {"closes_mid_body",
       {200, "application/json", R"({"files":[)", {}, Reply::Mode::close_mid_body},
       false,
       "Parse failed: "},
      {"closes_without_answer",
       {200, "application/json", "", {}, Reply::Mode::close_without_answer},
       false,
       "Request failed: "},
  };
  for (const auto& c : cases) {
    answer(c.reply);
    // Kept in a variable because text_of() returns a reference into it; on a temporary, `text`
    // would dangle after this statement.
    auto result = call(files);
    const auto& text = text_of(result);
    // The cut at 200 characters keeps the case with the 9 MB name from flooding the log.
    EXPECT_EQ(result.has_value(), c.ok) << c.name << ": " << text.substr(0, 200);
    if (c.ok) {
      // EXPECT_EQ would print both strings in full on a mismatch, megabytes of them in the large
      // case.
      EXPECT_TRUE(text == c.text) << c.name << ": " << text.substr(0, 200);
    } else {
      // rfind() with position 0 can match only at the start, so this is a prefix test. What
      // follows "Parse failed: " or "Request failed: " is left open.
      EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.name << ": " << text;
      EXPECT_EQ(text.find(key), std::string::npos) << c.name;
      EXPECT_EQ(text.find('\n'), std::string::npos) << c.name;
    }
  }
}

// A non-2xx answer is the server saying no, unless it is a 404 ("nothing
// there") or still carries the list; a body that is not JSON leaves the
// status to speak alone.
TEST_F(CommandsTest, RefusalsAreFailuresNotEmptyLists) {
  const std::string echoed = std::string("key ") + key + " is not valid";
  // Written by hand: the test server's HTTP library always fills in a reason phrase.
  const auto raw = [](const std::string& status_line, const std::string& body) {
    // In raw mode the third field is the whole response, status line and headers included, so the
    // status and content type before it stay empty. Content-Length is taken from the body to keep
    // the response well formed.
    return Reply{0,
                 "",
                 status_line + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body,
                 {},
                 Reply::Mode::raw};
  };
  // A string under "error" wins over "message" and "detail"; a value that is not a string, such as
  // 42, is passed over. A line break inside the message becomes a space. When the status line has
  // no reason phrase, a known status gets its usual one (401 gives "Unauthorized") and an unknown
  // one, 567, stands as a bare number.
  const struct {
    const char* name;
    Reply reply;
    bool ok;
    std::string text;  // ok: the exact list; otherwise the exact error, or its start when it ends in "..."
  } cases[] = {
      {"unauthorized",
       {401, "application/json", R"({"error":"invalid or missing api_key"})"},
       false,
       "Request failed: the server answered 401 Unauthorized: invalid or missing api_key"},
      {"forbidden_echoing_key",
       {403, "application/json", R"({"message":")" + echoed + R"("})"},
       false,
       "Request failed: the server answered 403 Forbidden: key \u2026 is not valid"},
      {"server_error_detail",
       {500, "application/json", R"({"detail":"database\nlocked","error":42})"},
       false,
       "Request failed: the server answered 500 Internal Server Error: database locked"},
      {"server_error_first_named_string_wins",
       {500, "application/json", R"({"detail":"third","message":"second","error":"first"})"},
       false,
       "Request failed: the server answered 500 Internal Server Error: first"},
      {"no_message",
       {501, "application/json", R"({"files":{"count":0}})"},
       false,
       "Request failed: the server answered 501 Not Implemented"},
      {"not_an_object",
       {500, "application/json", R"(["oops"])"},
       false,
       "Request failed: the server answered 500 Internal Server Error"},
      {"no_reason_phrase", raw("HTTP/1.1 401 ", R"({"error":"bad key"})"), false,
       "Request failed: the server answered 401 Unauthorized: bad key"},
      {"unknown_status_no_reason", raw("HTTP/1.1 567 ", R"({"error":"odd"})"), false,
       "Request failed: the server answered 567: odd"},
      {"reason_echoing_key", raw(std::string("HTTP/1.1 418 Tea for ") + key, "{}"), false,
       "Request failed: the server answered 418 Tea for \u2026"},
      {"not_found", {404, "application/json", R"({"error":"not found"})"}, true, "[]"},
      {"server_error_with_answer",
       {500, "application/json", R"({"files":[{"file_uuid":"a","file_name":"b.mp4"}],"error":"partial"})"},
       true,
       R"([{"file_uuid":"a","file_name":"b.mp4","file_size":0,"modified_time":"","is_registered":false}])"},
      {"server_error_html",
       {500, "text/html", "<html><body>Internal Server Error</body></html>"},
       false,
       "Request failed: the server answered 500 Internal Server Error"},
      {"unauthorized_html",
       {401, "text/html", "<h1>401</h1>"},
       false,
       "Request failed: the server answered 401 Unauthorized"},
  };
  for (const auto& c : cases) {
    answer(c.reply);
    const auto result = call(files);
    const auto& text = text_of(result);
    EXPECT_EQ(result.has_value(), c.ok) << c.name << ": " << text;
    if (c.text.ends_with("...")) {
      EXPECT_EQ(text.rfind(c.text.substr(0, c.text.size() - 3), 0), 0u) << c.name << ": " << text;
    } else {
      EXPECT_EQ(text, c.text) << c.name;
    }
    EXPECT_EQ(text.find(key), std::string::npos) << c.name;
  }
}

// Each command knows its own member and its own key: a 500 carrying every
// command's list is read by all five, and a refusal echoing the key hides it.
TEST_F(CommandsTest, EveryCommandWeighsARefusalByItsOwnMember) {
  const Command commands[] = {files, [](const ServerSettings& s) { return get_people(s, 1, 1000); },
                              [](const ServerSettings& s) { return get_faces(s, "p", 100); },
                              [](const ServerSettings& s) { return get_traces(s, "p", 100); },
                              [](const ServerSettings& s) { return search_llm_smart(s, "q", 20); }};
  answer({500, "application/json",
          R"({"files":[],"identities":[],"faces":[],"traces":[],"results":[],"error":"degraded"})"});
  // A command that missed its own member in this reply would give the "degraded" error text
  // instead of "[]".
  for (const auto& command : commands) EXPECT_EQ(text_of(call(command)), "[]");

  // This reply carries no list, so the 403 is now a failure for each of the commands.
  answer({403, "application/json", std::string(R"({"error":"no access for )") + key + R"("})"});
  for (const auto& command : commands) {
    const auto result = call(command);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, FailureKind::refused_key);
    EXPECT_EQ(result.error().text, "Request failed: the server answered 403 Forbidden: no access for \u2026");
    // `detail` is the same message without the "Request failed: the server answered " in front,
    // and the key is hidden there as well.
    EXPECT_EQ(result.error().detail, "403 Forbidden: no access for \u2026");
  }
}

TEST_F(CommandsTest, EachCommandReadsItsOwnMember) {
  // One reply carries the lists of four commands side by side, so a command that read a
  // neighbour's member would give the wrong entries or none.
  answer(
      {200, "application/json",
       R"({"identities":[{"identity_uuid":"p","name":"Ann"}],"faces":[{"id":1,"file_uuid":"f"}],)"
       R"("traces":[{"trace_id":2,"file_uuid":"f"}],"results":[{"file_uuid":"f","start_time":1,"end_time":2,"summary":"s"}]})"});
  EXPECT_EQ(text_of(call([](const ServerSettings& s) { return get_people(s, 1, 1000); })),
            R"([{"identity_uuid":"p","name":"Ann"}])");
  EXPECT_EQ(text_of(call([](const ServerSettings& s) { return get_faces(s, "p", 100); })),
            R"([{"id":1,"file_uuid":"f","frame_number":0,"confidence":0}])");
  EXPECT_EQ(text_of(call([](const ServerSettings& s) { return get_traces(s, "p", 100); })),
            R"([{"trace_id":2,"file_uuid":"f","first_sec":0,"last_sec":0,"avg_confidence":0,"frame_count":0}])");
  // A result without a file name gets null, not the empty string that a missing modified_time gets
  // in a file listing.
  EXPECT_EQ(text_of(call([](const ServerSettings& s) { return search_llm_smart(s, "q", 20); })),
            R"([{"file_uuid":"f","start_time":1,"end_time":2,"summary":"s","similarity":0,"file_name":null}])");
  // There is no "files" member here, and the other lists must not stand in for it.
  EXPECT_EQ(text_of(call(files)), "[]");
}

// A connection the server keeps open serves the next GET to it; one the
// server let go, before the next request or on it, costs that request a
// fresh connection and nothing else. A search (a POST) always has its own.
TEST_F(CommandsTest, KeepsTheConnectionsAServerKeepsOpen) {
  Reply kept{200, "application/json", R"({"files":[]})"};
  kept.keep_alive = true;
  answer(kept);
  // The count covers the server's whole life, so each step below compares it with a value taken
  // just before.
  auto opened = server_.connections();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(call(files)) << i;
  // The calls run one after another: the first opens the connection and the other two reuse it.
  EXPECT_EQ(server_.connections() - opened, 1u);

  // Let go after its answer: the next call finds it closed before it asks.
  kept.drop_kept = true;
  answer(kept);
  // This call's connection is dropped by the server once it has answered. The count is taken
  // afterwards, so only the connection of the next call is measured.
  ASSERT_TRUE(call(files));
  opened = server_.connections();
  ASSERT_TRUE(call(files));
  EXPECT_EQ(server_.connections() - opened, 1u);

  // Let go as the request came: asked again on a fresh connection.
  int asked = 0;
  // Counts requests across the calls below: the first is answered and its connection kept, the
  // second comes in on that connection and gets no answer, and the third is the repeat, which is
  // answered.
  server_.set_handler([&asked](const loopback::RecordedRequest&) {
    Reply reply{200, "application/json", R"({"files":[]})"};
    reply.keep_alive = true;
    if (++asked == 2) reply.mode = Reply::Mode::close_without_answer;
    return reply;
  });
  ASSERT_TRUE(call(files));
  server_.clear_requests();
  opened = server_.connections();
  const auto again = call(files);
  ASSERT_TRUE(again) << again.error().text;
  // The abandoned request and its repeat. Only the repeat needed a new connection, hence the one
  // counted below.
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_EQ(server_.connections() - opened, 1u);

  // The server offers to keep connections again, so it is the client that opens a new one for each
  // search. The body changes to "results", the member a search reads.
  kept.drop_kept = false;
  kept.body = R"({"results":[]})";
  answer(kept);
  opened = server_.connections();
  const Command search = [](const ServerSettings& s) { return search_llm_smart(s, "x", 20); };
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(call(search)) << i;
  EXPECT_EQ(server_.connections() - opened, 2u);
}

TEST_F(CommandsTest, UnreachableOrUnusableServerIsARequestFailure) {
  // A server of its own, so the fixture's stays up. Its address is read before the stop and then
  // points at a port where nothing listens.
  loopback::LoopbackServer stopped;
  const std::string stopped_url = stopped.base_url();
  stopped.stop();
  // Cutting the first four characters, "http", and putting "https" in front gives the same stopped
  // port over TLS, which is unreachable too. The others are refused for the address itself: a
  // space in the host, a scheme other than HTTP, no host, or no scheme.
  const struct {
    const char* name;
    std::string base_url;
    FailureKind kind;
  } cases[] = {
      {"stopped", stopped_url, FailureKind::unreachable},
      {"not_a_url", "http://exa mple:3002", FailureKind::bad_url},
      {"stopped_https", "https" + stopped_url.substr(4), FailureKind::unreachable},
      {"ftp", "ftp://127.0.0.1:1", FailureKind::bad_url},
      {"no_host", "http://:3002", FailureKind::bad_url},
      {"no_scheme", "127.0.0.1:3002", FailureKind::bad_url},
  };
  for (const auto& c : cases) {
    // The temporary settings live until the end of the full expression, which includes get(), so
    // they outlast the command.
    auto result = start(files, ServerSettings{c.base_url, key}).get();
    ASSERT_FALSE(result) << c.name;
    const auto& text = result.error().text;
    EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << text;
    EXPECT_EQ(text.rfind("Request failed: ", 0), 0u) << c.name << ": " << text;
    EXPECT_EQ(text.find(key), std::string::npos) << c.name << ": " << text;
    // The address as configured must not show up in the text either.
    EXPECT_EQ(text.find(c.base_url), std::string::npos) << c.name << ": " << text;
  }
}

}  // namespace
}  // namespace kestrova::client

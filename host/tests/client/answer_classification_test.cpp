// What an answer's status, headers and body make of a command: the status
// is weighed before the body is decoded, so a proxy's error page, its login
// and a web page where JSON was expected each name themselves.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/request.hpp"
#include "command_test_support.hpp"

namespace kestrova::client {
namespace {

using loopback::Reply;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Stands for any command in the tests where the answer matters and the request does not.
const Command files = [](const ServerSettings& s) { return get_files(s, 500); };

class AnswerClassificationTest : public CommandTest {};

// One body of each shape, and what a status makes of each.
struct Expected {
  std::optional<FailureKind> kind;  // none: the command succeeds
  std::string text;                 // the list, or the exact failure text
};

// Valid JSON without a file list: with a status that lets the body count it decodes to the empty
// list, and with a failing status its error member becomes the end of the message.
constexpr const char* json_body = R"({"error":"nope"})";
// The tag is in capitals and the title has line breaks and an entity, so getting "Sign in & go"
// out of it takes a case-blind search, trimming and decoding.
constexpr const char* html_body =
    "<!DOCTYPE html>\n<html><head><TITLE>\n  Sign in &amp; go\n</TITLE></head><body>login</body></html>";

// Crosses each row of status and headers with three bodies. 200 and 404 leave the decision to the
// body; 401, 403 and 500 only borrow a detail from it; redirects, proxy logins and 502 to 504
// ignore it, so their three expectations are the same.
TEST_F(AnswerClassificationTest, StatusIsWeighedBeforeTheBody) {
  const std::string gateway_tail = "; the analysis server behind it did not answer";
  const std::string web_page = "Request failed: the answer was a web page, not JSON: \"Sign in & go\"";
  // Doubles as a marker: a row that expects exactly this text is compared by its beginning only,
  // because the parser's own words follow.
  const std::string parse = "Parse failed: ";  // the start of a decoding failure
  const auto login = [](const std::string& status) {
    return "Request failed: a proxy in front of the server asks for its own login (" + status +
           ", Basic realm=\"lab\")";
  };
  // This header is all that separates the two 401 rows: without it the server has refused the key,
  // with it a proxy wants its own login.
  const Headers challenge = {{"WWW-Authenticate", "Basic realm=\"lab\""}};
  const Headers proxy_challenge = {{"Proxy-Authenticate", "Basic realm=\"lab\""}};
  const Headers redirect = {{"Location", std::string("https://login.example/auth?back=") + test_key}};
  const struct {
    unsigned status;
    Headers headers;
    Expected json, html, empty;
  } cases[] = {
      {200, {}, {{}, "[]"}, {FailureKind::web_page, web_page}, {FailureKind::bad_answer, parse}},
      {404, {}, {{}, "[]"}, {FailureKind::web_page, web_page}, {FailureKind::bad_answer, parse}},
      {302,
       redirect,
       {FailureKind::web_page, "Request failed: the server sent a redirect (302 Found to https://login.example)"},
       {FailureKind::web_page, "Request failed: the server sent a redirect (302 Found to https://login.example)"},
       {FailureKind::web_page, "Request failed: the server sent a redirect (302 Found to https://login.example)"}},
      {401,
       {},
       {FailureKind::refused_key, "Request failed: the server answered 401 Unauthorized: nope"},
       {FailureKind::refused_key, "Request failed: the server answered 401 Unauthorized: Sign in & go"},
       {FailureKind::refused_key, "Request failed: the server answered 401 Unauthorized"}},
      {401,
       challenge,
       {FailureKind::proxy_login, login("401 Unauthorized")},
       {FailureKind::proxy_login, login("401 Unauthorized")},
       {FailureKind::proxy_login, login("401 Unauthorized")}},
      {407,
       proxy_challenge,
       {FailureKind::proxy_login, login("407 Proxy Authentication Required")},
       {FailureKind::proxy_login, login("407 Proxy Authentication Required")},
       {FailureKind::proxy_login, login("407 Proxy Authentication Required")}},
      {403,
       {},
       {FailureKind::refused_key, "Request failed: the server answered 403 Forbidden: nope"},
       {FailureKind::refused_key, "Request failed: the server answered 403 Forbidden: Sign in & go"},
       {FailureKind::refused_key, "Request failed: the server answered 403 Forbidden"}},
      {500,
       {},
       {FailureKind::server_error, "Request failed: the server answered 500 Internal Server Error: nope"},
       {FailureKind::server_error, "Request failed: the server answered 500 Internal Server Error: Sign in & go"},
       {FailureKind::server_error, "Request failed: the server answered 500 Internal Server Error"}},
      {502,
       {},
       {FailureKind::gateway_error,
        "Request failed: something in front of the server answered 502 Bad Gateway" + gateway_tail},
       {FailureKind::gateway_error,
        "Request failed: something in front of the server answered 502 Bad Gateway" + gateway_tail},
       {FailureKind::gateway_error,
        "Request failed: something in front of the server answered 502 Bad Gateway" + gateway_tail}},
      {503,
       {},
       {FailureKind::gateway_error,
        "Request failed: something in front of the server answered 503 Service Unavailable" + gateway_tail},
       {FailureKind::gateway_error,
        "Request failed: something in front of the server answered 503 Service Unavailable" + gateway_tail},
       {FailureKind::gateway_error,
        "Request failed: something in front of the server answered 503 Service Unavailable" + gateway_tail}},
      {504,
       {},
       {FailureKind::gateway_error,
        "Request failed: something in front of the server answered 504 Gateway Timeout" + gateway_tail},
       {FailureKind::gateway_error,
        "Request failed: something in front of the server answered 504 Gateway Timeout" + gateway_tail},
       {FailureKind::gateway_error,
        "Request failed: something in front of the server answered 504 Gateway Timeout" + gateway_tail}},
  };
  for (const auto& c : cases) {
    const struct {
      const char* shape;
      const char* content_type;
      const char* body;
      // Refers to the row of the outer loop, which outlives this inner table.
      const Expected& expected;
    } bodies[] = {{"json", "application/json", json_body, c.json},
                  {"html", "text/html", html_body, c.html},
                  {"empty", "text/plain", "", c.empty}};
    for (const auto& b : bodies) {
      Reply reply{c.status, b.content_type, b.body};
      reply.headers = c.headers;
      answer(reply);
      const auto result = call(files);
      // Gives labels such as "401+header html", which tell the two 401 rows apart in a failure
      // message.
      const std::string name = std::to_string(c.status) + (c.headers.empty() ? "" : "+header") + " " + b.shape;
      if (!b.expected.kind) {
        ASSERT_TRUE(result) << name << ": " << result.error().text;
        EXPECT_EQ(*result, b.expected.text) << name;
        // A success has no error to look at, so the checks below must be skipped.
        continue;
      }
      ASSERT_FALSE(result) << name;
      EXPECT_EQ(result.error().kind, *b.expected.kind) << name << ": " << result.error().text;
      if (b.expected.text == parse)
        EXPECT_EQ(result.error().text.rfind(parse, 0), 0u) << name << ": " << result.error().text;
      else
        EXPECT_EQ(result.error().text, b.expected.text) << name;
      // Checked for every failing combination, though the redirect rows are the ones whose answer
      // really contains the key.
      EXPECT_EQ(result.error().text.find(test_key), std::string::npos) << name;
    }
  }
}

// The limit is 120 bytes, not characters. With 119 x and two letters of two bytes each, byte 120
// falls inside the first of them, so that letter is dropped whole and the ellipsis follows the 119
// x; cutting at the byte would leave broken UTF-8.
TEST(HtmlTitle, OneLineDecodedAndShort) {
  const struct {
    std::string page;
    std::string title;
  } cases[] = {
      {"<html><head><title>Sign in \xC2\xB7 Cloudflare Access</title>", "Sign in \xC2\xB7 Cloudflare Access"},
      {"<title lang=en>a\n\tb &lt;c&gt; &quot;d&quot; &#39;e&#39;</title>", "a b <c> \"d\" 'e'"},
      {"<html><body>no title</body></html>", ""},
      {"<title>" + std::string(200, 'x') + "</title>", std::string(120, 'x') + "\u2026"},
      {"<title>" + std::string(119, 'x') + "\xC3\xA9\xC3\xA9</title>", std::string(119, 'x') + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_title(c.page), c.title) << c.page.substr(0, 60);
}

// Every request names the app; a proxy's headers and login go with every
// command, and a refused login says it was given.
TEST_F(AnswerClassificationTest, EveryRequestCarriesTheAgentAndTheProxysAccess) {
  // Installed apart from the settings, which is why the later call without a proxy still sends the
  // same agent.
  install_user_agent(1, 2, 3);
  // A copy, so that settings_ stays without a login for the call further down that must not send
  // one.
  ServerSettings settings = settings_;
  // The colon in the password is deliberate: Basic credentials split at the first colon, so a
  // password may hold one while a user name may not.
  settings.proxy = {"ann", "s3cr:et", {{"CF-Access-Client-Id", "id.access"}, {"CF-Access-Client-Secret", "hush"}}};
  answer({200, "application/json", R"({"files":[]})"});
  const Command commands[] = {
      files,
      [](const ServerSettings& s) { return get_people(s, 1, 10); },
      [](const ServerSettings& s) { return get_faces(s, "u", 10); },
      [](const ServerSettings& s) { return get_traces(s, "u", 10); },
      [](const ServerSettings& s) { return search_llm_smart(s, "q", 5); },
  };
  // get() waits for each command before the next one starts, and each accepts the same empty
  // answer.
  for (const auto& command : commands) ASSERT_TRUE(start(command, settings).get());
  const auto requests = server_.requests();
  // One request for each of the five commands, so the loop below cannot pass on an empty or
  // partial record.
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.header("user-agent"), "Kestrova-Studio/1.2.3") << request.target;
    // base64("ann:s3cr:et")
    EXPECT_EQ(request.header("authorization"), "Basic YW5uOnMzY3I6ZXQ=") << request.target;
    EXPECT_EQ(request.header("cf-access-client-id"), "id.access") << request.target;
    EXPECT_EQ(request.header("cf-access-client-secret"), "hush") << request.target;
  }

  // Without a login nothing of one is sent.
  server_.clear_requests();
  ASSERT_TRUE(call(files));
  EXPECT_EQ(server_.requests().at(0).header("authorization"), "");
  EXPECT_EQ(server_.requests().at(0).header("user-agent"), "Kestrova-Studio/1.2.3");

  Reply refused{401, "text/html", html_body};
  refused.headers = {{"WWW-Authenticate", "Basic realm=\"lab\""}};
  answer(refused);
  const auto result = start(files, settings).get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, FailureKind::proxy_login);
  // Tells a login that was refused from one that was never given. The same 401 and challenge read
  // "asks for its own login" in the status table, where no login was sent, and "refused its login"
  // here.
  EXPECT_TRUE(result.error().login_sent);
  EXPECT_EQ(result.error().text,
            "Request failed: a proxy in front of the server refused its login (401 Unauthorized, Basic realm=\"lab\")");
  // The message may quote the proxy's realm but must not repeat the password.
  EXPECT_EQ(result.error().text.find("s3cr"), std::string::npos);
}

// A tab may stand in a value, but a line break may not, as it would start a new header. Names that
// frame or address the request are refused in any case. Authorization passes alone but not beside
// a user, since both would fill the same header, and X-A with x-a counts as a duplicate.
TEST(ProxyAccessFault, RefusesWhatCouldBreakOrSmuggleARequest) {
  const struct {
    ProxyAccess access;
    bool ok;
  } cases[] = {
      {{"", "", {{"CF-Access-Client-Id", "abc.access"}, {"X-Token", "a\tb"}}}, true},
      {{"ann", "pw", {}}, true},
      {{"", "", {{"X-Token", "a\r\nHost: evil"}}}, false},
      {{"", "", {{"X-Token", "a\nb"}}}, false},
      {{"", "", {{"X Token", "v"}}}, false},
      {{"", "", {{"X-Token\r\n", "v"}}}, false},
      {{"", "", {{"", "v"}}}, false},
      {{"", "", {{"Host", "evil"}}}, false},
      {{"", "", {{"content-length", "0"}}}, false},
      {{"", "", {{"Transfer-Encoding", "chunked"}}}, false},
      {{"", "", {{"Authorization", "Bearer t"}}}, true},
      {{"ann", "pw", {{"Authorization", "Bearer t"}}}, false},
      {{"", "", {{"X-A", "1"}, {"x-a", "2"}}}, false},
      {{"", "", {{std::string(101, 'x'), "v"}}}, false},
      {{"", "", {{"X-A", std::string(4097, 'v')}}}, false},
      {{"a:b", "pw", {}}, false},
      {{"", "pw", {}}, false},
      {{"ann", "p\nw", {}}, false},
  };
  for (const auto& c : cases) {
    // No text means that the access is accepted; otherwise the text says what is wrong with it.
    const auto fault = proxy_access_fault(c.access);
    EXPECT_EQ(!fault, c.ok) << (c.access.headers.empty() ? c.access.user : c.access.headers[0].name) << ": "
                            << fault.value_or("");
  }
  // The 21 names, X-H0 to X-H20, all differ and are valid one by one, so only their number can be
  // the reason for the refusal.
  ProxyAccess many;
  for (int i = 0; i < 21; ++i) many.headers.push_back({"X-H" + std::to_string(i), "v"});
  EXPECT_TRUE(proxy_access_fault(many));
}

// What the keyring keeps reads back as it was; a text this program did not
// write, or one that would not pass the form's checks, reads as nothing.
TEST(ProxyAccessSecret, ReadsBackWhatWasWrittenAndNothingElse) {
  // The quote, colon and braces in the password would break the stored text if it were put
  // together without JSON escaping.
  const ProxyAccess access{"ann", "p\"w:{}", {{"CF-Access-Client-Id", "id"}, {"X-Empty", ""}}};
  EXPECT_EQ(read_proxy_access_secret(proxy_access_secret(access)), access);
  // An access with nothing in it is still a valid secret and reads back as an empty ProxyAccess,
  // which is not the same as the no-value result for an unreadable text.
  EXPECT_EQ(read_proxy_access_secret(proxy_access_secret({})), ProxyAccess{});
  // The rows include a missing headers member, a header without its value and a user that is a
  // number. The Host row is well formed and falls only to the checks that also guard the form, so
  // reading must run them again.
  for (const char* secret :
       {"", "kestr_key", "[]", R"({"user":"a","password":"b"})", R"({"user":"a","password":"b","headers":[["X-A"]]})",
        R"({"user":"a","password":"b","headers":[["Host","evil"]]})", R"({"user":1,"password":"b","headers":[]})"})
    EXPECT_FALSE(read_proxy_access_secret(secret)) << secret;
}

}  // namespace
}  // namespace kestrova::client

// The host's texts through the compiled catalogues of the build, as the
// program finds them. A program of its own: it sets LANGUAGE and the
// messages locale of the process.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "client/commands.hpp"
#include "client/connection_outcome.hpp"
#include "common/translation.hpp"
#include "loopback_server.hpp"

namespace kestrova {
namespace {

// The same FetchError is worded twice with the language switched in between, so the test holds
// only if diagnosis looks its text up when it is called, not when the error is made.
TEST(Translation, SpeaksTheChosenLanguageWithTheValuesInPlace) {
  client::FetchError refused{FailureKind::unreachable, "Request failed: refused", "Connection refused"};
  ServerAddress address;
  address.host = "127.0.0.1";
  address.host_and_port = "127.0.0.1:9";

  // Under a locale this machine may not have installed: the catalogue is
  // found all the same.
  ::setenv("LC_ALL", "zh_TW.UTF-8", 1);  // NOLINT(concurrency-mt-unsafe): the test has one thread
  start_translations("zh_TW", KESTROVA_LOCALE_DIR);
  // The underscore marks the mnemonic letter. The Chinese label has no Q of its own, so the letter
  // follows it in parentheses.
  EXPECT_STREQ(tr("_Quit"), "結束(_Q)");
  EXPECT_EQ(fill(tr("About {product}"), {{"product", "Kestrova Studio"}}), "關於 Kestrova Studio");
  // The third field of the error fills the parentheses and stays untranslated. The second,
  // "Request failed: refused", does not appear in the message.
  EXPECT_EQ(client::diagnosis(refused, address).message, "127.0.0.1:9 沒有回應（Connection refused）");

  // LC_ALL still names zh_TW here, so the English texts below have to come from the language
  // passed in this call.
  start_translations("en", KESTROVA_LOCALE_DIR);
  EXPECT_STREQ(tr("_Quit"), "_Quit");
  EXPECT_EQ(client::diagnosis(refused, address).message, "Nothing answers at 127.0.0.1:9 (Connection refused)");
}

// A proxy's failures, met in real answers on loopback, read as what they are
// in both languages.
TEST(Translation, AProxysFailuresNameThemselvesInBothLanguages) {
  boost::asio::thread_pool pool(1);
  loopback::LoopbackServer server;
  client::ServerSettings settings{server.base_url(), "kestr_key"};
  const auto address = parse_server_url(settings.base_url);
  // An assertion that ends the test, because address is dereferenced from here on.
  ASSERT_TRUE(address);
  const std::string at = address->host_and_port;
  // The rows give a reply as status, content type and body. This adds a header to a copy of one,
  // so that a row can stay a single expression.
  const auto with_header = [](loopback::Reply reply, std::string name, std::string value) {
    reply.headers.emplace_back(std::move(name), std::move(value));
    return reply;
  };
  // One row for each failure: the reply to serve, the problem code expected in the JSON, and the
  // full message in both languages. The code is the part that does not change with the language,
  // while the messages must match to the last character.
  const struct {
    const char* name;
    loopback::Reply reply;
    const char* problem;
    std::string english, chinese;
  } cases[] = {
      {"bad gateway",
       {502, "text/html", "<html><head><title>502 Bad Gateway</title></head></html>"},
       "gateway_error",
       "Something in front of the server at " + at +
           " answered 502 Bad Gateway: the analysis server behind it did not answer",
       at + " 前方的代理伺服器回應了 502 Bad Gateway：它後方的分析伺服器沒有回應"},
      {"gateway time-out",
       {504, "text/html", ""},
       "gateway_error",
       "Something in front of the server at " + at +
           " answered 504 Gateway Timeout: the analysis server behind it did not answer",
       at + " 前方的代理伺服器回應了 504 Gateway Timeout：它後方的分析伺服器沒有回應"},
      {"basic auth",
       with_header({401, "text/html", "<html><title>401 Authorization Required</title></html>"}, "WWW-Authenticate",
                   "Basic realm=\"Kestrova\""),
       "proxy_login",
       "A proxy in front of the server at " + at +
           " asks for its own login (401 Unauthorized, Basic realm=\"Kestrova\"): enter it under Advanced",
       at + " 前方的代理伺服器要求自己的登入資料（401 Unauthorized, Basic realm=\"Kestrova\"）：請在「進階」中輸入"},
      {"login page",
       {200, "text/html", "<html><title>Sign in \xC2\xB7 Access</title></html>"},
       "web_page",
       "The answer from " + at +
           " was a web page, not the analysis server's answer (often an access proxy's login page): \u201cSign in "
           "\xC2\xB7 Access\u201d",
       at + " 的回應是網頁，而不是分析伺服器的回應（通常是存取代理的登入頁面）：「Sign in \xC2\xB7 Access」"},
      {"refused key",
       {401, "application/json", R"({"error":"invalid or missing api_key"})"},
       "refused_key",
       "The server refused the key: 401 Unauthorized: invalid or missing api_key",
       "伺服器拒絕了金鑰：401 Unauthorized: invalid or missing api_key"},
  };
  for (const auto& c : cases) {
    // Set anew before the probe, so that the probe meets this row's reply and not the one before.
    server.set_handler([&c](const loopback::RecordedRequest&) { return c.reply; });
    // The coroutine runs on the pool's thread while get() blocks this one, so the result is
    // complete before the locale is touched below.
    auto probed =
        boost::asio::co_spawn(pool, client::probe_server(settings, std::chrono::seconds(5)), boost::asio::use_future)
            .get();
    // The login page must fail as well, although its status is 200. Going on without an error
    // would make probed.error() below invalid.
    ASSERT_FALSE(probed) << c.name;
    ::setenv("LC_ALL", "en_US.UTF-8", 1);  // NOLINT(concurrency-mt-unsafe): one thread of the test's own
    start_translations("en", KESTROVA_LOCALE_DIR);
    const auto english = client::diagnosis(probed.error(), *address);
    // Looks for the member as it is written in the JSON, for example "problem":"gateway_error".
    EXPECT_NE(client::outcome_json(client::ConnectionOutcome(Unexpected(english)))
                  .find(std::string("\"problem\":\"") + c.problem + "\""),
              std::string::npos)
        << c.name;
    EXPECT_EQ(english.message, c.english) << c.name;
    ::setenv("LC_ALL", "zh_TW.UTF-8", 1);  // NOLINT(concurrency-mt-unsafe)
    start_translations("zh_TW", KESTROVA_LOCALE_DIR);
    // Words the error of the same probe again; no second request is made.
    const auto chinese = client::diagnosis(probed.error(), *address).message;
    EXPECT_EQ(chinese, c.chinese) << c.name;
  }
  // The last row leaves the process in Chinese, and the choice of language outlives the test, so
  // English is put back.
  start_translations("en", KESTROVA_LOCALE_DIR);
}

}  // namespace
}  // namespace kestrova

/*
 * Drives the host's side of a page call: decoding its arguments, checking its origin and command
 * name, answering it once and wrapping the answer for the page. The dispatch tests pass a reply
 * callback that hands the answer to the test thread through a promise, since it may come from a
 * worker. Server settings and the theme listener are installed outside the options, so tests
 * install them before the calls that need them. Further tests check the scripts filled in for the
 * page and, over a socket pair, a streamed list whose sender pauses until the page reports what it
 * has read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <boost/json/parse.hpp>

#include "bridge/args.hpp"
#include "bridge/piece_channel.hpp"
#include "bridge/router.hpp"
#include "client/settings.hpp"
#include "client/theme_setting.hpp"
#include "fixture_assets.hpp"
#include "page_scripts/page_scripts.hpp"
#include "runtime/runtime.hpp"
#include "shell/shell.hpp"

namespace {

using namespace kestrova;
using boost::json::parse;

struct ArgCase {
  std::string args;
  std::string expected;  // the failure text, or "" when decoding succeeds
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ArgCase; a failing case is then shown by its JSON instead of a dump of the struct's bytes.
void PrintTo(const ArgCase& c, std::ostream* out) { *out << c.args; }

class FilesArgs : public testing::TestWithParam<ArgCase> {};

TEST_P(FilesArgs, DecodeOrExplain) {
  const auto value = parse(GetParam().args);
  bridge::ArgReader reader("get_files", value);
  const auto page_size = reader.u64("pageSize");
  // No error maps to the empty text, so this one comparison covers both the accepted and the
  // refused rows.
  EXPECT_EQ(reader.error().value_or(""), GetParam().expected);
  // A value has to come back exactly when no failure is expected. Testing has_value rather than
  // the number lets the row with 0 count as a success.
  EXPECT_EQ(page_size.has_value(), GetParam().expected.empty());
}

// The accepted rows reach up to 18446744073709551615, which is 2^64 - 1 and does not fit a signed
// 64-bit integer. 1e3 is a whole number, but the JSON parser makes a double of an exponent, so it
// is refused as floating point. Keys match by exact case, and an array in place of the object
// reads as a missing key.
INSTANTIATE_TEST_SUITE_P(
    PageSize, FilesArgs,
    testing::Values(
        ArgCase{R"({"pageSize":500})", ""}, ArgCase{R"({"pageSize":0,"extra":true})", ""},
        ArgCase{R"({"pageSize":18446744073709551615})", ""},
        ArgCase{R"({})",
                "invalid args `pageSize` for command `get_files`: command get_files missing required key pageSize"},
        ArgCase{R"({"PageSize":1})",
                "invalid args `pageSize` for command `get_files`: command get_files missing required key pageSize"},
        ArgCase{R"([])",
                "invalid args `pageSize` for command `get_files`: command get_files missing required key pageSize"},
        ArgCase{R"({"pageSize":-1})",
                "invalid args `pageSize` for command `get_files`: invalid value: integer `-1`, expected an unsigned "
                "64-bit integer"},
        ArgCase{R"({"pageSize":1.5})",
                "invalid args `pageSize` for command `get_files`: invalid type: floating point `1.5E0`, expected an "
                "unsigned 64-bit integer"},
        ArgCase{R"({"pageSize":1e3})",
                "invalid args `pageSize` for command `get_files`: invalid type: floating point `1E3`, expected an "
                "unsigned 64-bit integer"},
        ArgCase{R"({"pageSize":"500"})",
                "invalid args `pageSize` for command `get_files`: invalid type: string \"500\", expected an unsigned "
                "64-bit integer"},
        ArgCase{R"({"pageSize":null})",
                "invalid args `pageSize` for command `get_files`: invalid type: null, expected an unsigned 64-bit "
                "integer"}));

// The reader keeps its first error. Here uuid is missing and perPage has the wrong type, and the
// text names uuid because it was read first; reordering the reads in a command therefore changes
// what the page is told.
TEST(ArgReader, FirstFailingKeyDecides) {
  const auto value = parse(R"({"perPage":"x"})");
  bridge::ArgReader reader("get_traces", value);
  EXPECT_FALSE(reader.text("uuid"));
  EXPECT_FALSE(reader.u64("perPage"));
  EXPECT_EQ(*reader.error(),
            "invalid args `uuid` for command `get_traces`: command get_traces missing required key uuid");

  // A number is not converted to text: 7 is refused for its type although the key is present.
  const auto number = parse(R"({"uuid":7,"perPage":1})");
  bridge::ArgReader typed("get_traces", number);
  typed.text("uuid");
  EXPECT_EQ(*typed.error(),
            "invalid args `uuid` for command `get_traces`: invalid type: integer `7`, expected a string");
}

// Sends one page call through the shell's dispatch and waits for its answer.
struct Answer {
  bool ok;
  // The result or the failure text, both as JSON, so a failure is a string with its quotes and
  // escapes included.
  std::string json;
  std::string kind;
};

// Blocks the test thread until the reply callback has run. `args` must be valid JSON, because
// parse throws on anything else before the call is dispatched.
Answer call(const shell::ShellOptions& options, std::string_view origin, const std::string& name, const char* args) {
  std::promise<Answer> promise;
  auto future = promise.get_future();
  bridge::ReplyHandle reply([&promise](bool ok, std::string json, std::string_view kind) {
    // A second set_value would throw, so this counts on the handle answering no more than once.
    // The kind comes as a view and is copied, as the Answer outlives the callback.
    promise.set_value({ok, std::move(json), std::string(kind)});
  });
  shell::dispatch_page_call(options, origin, name, parse(args), std::move(reply));
  // A call without an answer becomes a failed Answer after 10 s, so the test reports it instead of
  // hanging; the text is not valid JSON and cannot be mistaken for a real reply.
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {false, "<no answer>", ""};
  return future.get();
}

// Pairs the fixture assets with the real command router, so dispatched calls run the real
// commands. value() throws when the context cannot be built, which fails the calling test at once.
shell::ShellOptions page_options() {
  return shell::ShellOptions{
      app::create_context(app::fixture_assets()).value(), {}, &bridge::route_command, {}, {}, {}, {}};
}

// Names are compared whole and as they come: other case, a trailing space or an extra letter is
// not found. From the page's own origin an unknown name is not_found while the plugin names are
// not_allowed; from a foreign origin even an existing command is not_allowed.
TEST(Dispatch, RefusesAndRejectsWithTextAndKind) {
  const auto options = page_options();
  const std::string page = "kestrova://localhost/search";
  struct {
    std::string origin, name, args, expected, kind;
  } cases[] = {
      {page, "get_filez", "{}", R"("Command get_filez not found")", "not_found"},
      {page, "Get_files", "{}", R"("Command Get_files not found")", "not_found"},
      {page, "get_files ", "{}", R"("Command get_files  not found")", "not_found"},
      {page, "get_file", "{}", R"("Command get_file not found")", "not_found"},
      {page, "search_llm_smartx", "{}", R"("Command search_llm_smartx not found")", "not_found"},
      {page, "", "{}", R"("Command  not found")", "not_found"},
      {page, "plugin:shell|open", R"({"path":"https://example.com"})",
       R"("Command plugin:shell|open not allowed by ACL")", "not_allowed"},
      {page, "plugin:event|listen", "{}", R"("Command plugin:event|listen not allowed by ACL")", "not_allowed"},
      {"https://example.com/", "get_files", R"({"pageSize":1})", R"("Command get_files not allowed by ACL")",
       "not_allowed"},
      {"kestrova://localhost.evil/", "get_files", R"({"pageSize":1})", R"("Command get_files not allowed by ACL")",
       "not_allowed"},
      {page, "get_files", R"({"pageSize":"500"})",
       R"("invalid args `pageSize` for command `get_files`: invalid type: string \"500\", expected an unsigned 64-bit integer")",
       "invalid_args"},
      {page, "get_people", R"({})",
       R"("invalid args `page` for command `get_people`: command get_people missing required key page")",
       "invalid_args"},
      {page, "search_llm_smart", R"({"query":"cat","limit":-1})",
       R"("invalid args `limit` for command `search_llm_smart`: invalid value: integer `-1`, expected an unsigned 64-bit integer")",
       "invalid_args"},
  };
  for (const auto& c : cases) {
    const auto answer = call(options, c.origin, c.name, c.args.c_str());
    EXPECT_FALSE(answer.ok) << c.name;
    // The whole JSON text is compared, so the row with \"500\" also shows that quotes inside a
    // message are escaped on the way out.
    EXPECT_EQ(answer.json, c.expected) << c.name;
    EXPECT_EQ(answer.kind, c.kind) << c.name;
  }
}

TEST(Dispatch, ARoutedCallThatFailsStillAnswers) {
  // Nothing listens on port 9 of loopback: the command ends with its own
  // error text, delivered exactly once, from a worker.
  client::install_server_settings({"http://127.0.0.1:9", "secret_key"});
  const auto answer = call(page_options(), "kestrova://localhost", "get_files", R"({"pageSize":5})");
  EXPECT_FALSE(answer.ok);
  // Only the beginning is fixed, because the rest describes the connection failure.
  EXPECT_TRUE(answer.json.starts_with("\"Request failed: ")) << answer.json;
  EXPECT_EQ(answer.kind, "unreachable") << answer.json;
  // The page sees this text, so the key installed above must not turn up in it.
  EXPECT_EQ(answer.json.find("secret_key"), std::string::npos);
}

// The envelope the page's invoke reads: the kind beside the text of a
// rejection, none on a result.
TEST(Dispatch, TheEnvelopeCarriesTheKindOfARejection) {
  // The id and the value are placed in the envelope as JSON text, without quoting: "3" becomes the
  // number 3 and "null" becomes null.
  EXPECT_EQ(shell::reply_envelope("3", true, "[1]", ""), R"({"id":3,"ok":true,"value":[1]})");
  EXPECT_EQ(shell::reply_envelope("4", false, R"("Request failed: x")", "timeout"),
            R"({"id":4,"ok":false,"error":"Request failed: x","kind":"timeout"})");
  // An empty kind leaves the member out altogether instead of sending an empty string.
  EXPECT_EQ(shell::reply_envelope("null", false, R"("no")", ""), R"({"id":null,"ok":false,"error":"no"})");
}

// The theme the page picks is kept in settings.json for the next start and
// handed to the window at once, also when it cannot be kept.
TEST(Dispatch, SetThemeKeepsTheChoiceAndTellsTheWindow) {
  namespace fs = std::filesystem;
  // The process id keeps test runs that go on side by side out of each other's folder.
  const auto home = fs::temp_directory_path() / ("kestrova-theme-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "kestrova-studio");
  // The file starts with a server address so that the test can see set_theme add its key without
  // losing the others. The temporary stream closes at the end of the statement, which writes the
  // text out before the call reads it.
  std::ofstream(home / "kestrova-studio" / "settings.json") << R"({"server_url":"http://127.0.0.1:9"})";
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): before any call runs
  std::promise<Theme> told;
  client::install_theme_listener([&told](Theme theme) { told.set_value(theme); });

  const auto options = page_options();
  auto answer = call(options, "kestrova://localhost", "set_theme", R"({"theme":"dark"})");
  EXPECT_TRUE(answer.ok) << answer.json;
  // Waits for the listener if it has not run yet, so the test does not depend on whether the
  // window or the page is told first.
  EXPECT_EQ(told.get_future().get(), Theme::dark);
  EXPECT_EQ(client::stored_theme(), Theme::dark);
  std::ostringstream file;
  file << std::ifstream(home / "kestrova-studio" / "settings.json").rdbuf();
  // Parsed values are compared, so spacing and the order of the keys in the file do not matter.
  EXPECT_EQ(parse(file.str()), parse(R"({"server_url":"http://127.0.0.1:9","theme":"dark"})"));

  // `told` can be fulfilled only once and the listener refers to it, so the listener goes before
  // more themes are tried.
  client::install_theme_listener({});
  // An unknown theme, a value of the wrong type and a missing key all end as invalid_args, and the
  // check after the loop shows that the stored choice is untouched.
  for (const char* args : {R"({"theme":"sepia"})", R"({"theme":1})", "{}"}) {
    answer = call(options, "kestrova://localhost", "set_theme", args);
    EXPECT_FALSE(answer.ok) << args;
    EXPECT_EQ(answer.kind, "invalid_args") << args << answer.json;
  }
  EXPECT_EQ(client::stored_theme(), Theme::dark);

  // A folder others may write to is refused: the choice holds for this run
  // only, and the page hears why.
  fs::permissions(home / "kestrova-studio", fs::perms::others_write, fs::perm_options::add);
  // A promise takes one value and hands out one future, so the second change of theme needs its
  // own.
  std::promise<Theme> held;
  client::install_theme_listener([&held](Theme theme) { held.set_value(theme); });
  answer = call(options, "kestrova://localhost", "set_theme", R"({"theme":"light"})");
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.json.starts_with("\"The theme was not kept: ")) << answer.json;
  // The window gets the light theme although the call was rejected: failing to write the file does
  // not stop the change on screen.
  EXPECT_EQ(held.get_future().get(), Theme::light);
  // The listener refers to `held`, a local of this test, and must be gone before it is.
  client::install_theme_listener({});
  fs::remove_all(home);
}

TEST(ReplyHandle, AnswersExactlyOnceEvenWhenDropped) {
  int answers = 0;
  std::string last;
  {
    bridge::ReplyHandle reply([&](bool, std::string json, std::string_view) { ++answers, last = std::move(json); });
    // Both handles are destroyed at the closing brace, but the reply belongs to the moved-to one
    // alone. If the moved-from handle answered too, the count below would be 2.
    bridge::ReplyHandle moved = std::move(reply);
  }
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(last, R"("the call was dropped without a reply")");

  bridge::ReplyHandle reply([&](bool, std::string json, std::string_view) { ++answers, last = std::move(json); });
  reply.resolve("[]");
  // The call was already resolved, so this rejection has to vanish: the count goes from 1 to 2 for
  // the resolve only, and the last text stays "[]".
  reply.reject({FailureKind::internal, "late"});
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(last, "[]");
}

}  // namespace

namespace {

// Twenty calls are in flight together. For i = 0 to 3 they are get_faces with a bad perPage,
// get_faces routed, get_traces with a bad perPage and get_traces routed, and then the pattern
// repeats.
TEST(Dispatch, ConcurrentCallsEachGetTheirOwnAnswer) {
  client::install_server_settings({"http://127.0.0.1:9", ""});
  const auto options = page_options();
  constexpr int calls = 20;
  std::vector<std::future<Answer>> answers;
  // Sized once before the loop, because the callbacks refer to this vector while later calls are
  // still being started.
  std::vector<std::promise<Answer>> promises(calls);
  for (int i = 0; i < calls; ++i) {
    answers.push_back(promises[i].get_future());
    // The index is captured by value, as the loop variable has moved on by the time a worker
    // answers.
    bridge::ReplyHandle reply([&promises, i](bool ok, std::string json, std::string_view kind) {
      promises[i].set_value({ok, std::move(json), std::string(kind)});
    });
    // Alternate a routed call with one that fails in argument decoding.
    const char* args = i % 2 ? R"({"uuid":"p","perPage":1})" : R"({"uuid":"p","perPage":-1})";
    shell::dispatch_page_call(options, "kestrova://localhost", i % 4 < 2 ? "get_faces" : "get_traces", parse(args),
                              std::move(reply));
  }
  for (int i = 0; i < calls; ++i) {
    ASSERT_EQ(answers[i].wait_for(std::chrono::seconds(10)), std::future_status::ready) << i;
    const auto answer = answers[i].get();
    EXPECT_FALSE(answer.ok);
    // Odd and even calls fail in different ways, so an answer delivered to a neighbouring call
    // would show up here.
    EXPECT_TRUE(answer.json.starts_with(i % 2 ? "\"Request failed: " : "\"invalid args `perPage`")) << answer.json;
    EXPECT_EQ(answer.kind, i % 2 ? "unreachable" : "invalid_args") << answer.json;
  }
}

}  // namespace

namespace {

// The page scripts are plain .js files, so a comment or a second use that
// names a placeholder would fill in the wrong place; only one is allowed.
TEST(PageScripts, EachPlaceholderIsFilledInOnce) {
  const auto relay = shell::relay_script("kestrova");
  // The semicolon in the searched text makes sure that the handler's name ends right after
  // "kestrova".
  EXPECT_NE(relay.find("window.webkit.messageHandlers.kestrova;"), std::string::npos) << relay;
  EXPECT_EQ(relay.find("HANDLER"), std::string::npos) << relay;

  const auto settings = scripts::fill_placeholder(scripts::server_settings, "SERVER_SETTINGS", R"({"a":1})");
  EXPECT_NE(settings.find(R"(Object.freeze({"a":1}))"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("SERVER_SETTINGS"), std::string::npos) << settings;

  // The theme "system" follows the desktop, so with a dark desktop the scheme shown is "dark".
  const auto appearance = shell::appearance_script(Theme::system, DesktopScheme::dark);
  EXPECT_NE(appearance.find(R"(Object.freeze({"theme":"system","desktop":"dark","shown":"dark"}))"), std::string::npos)
      << appearance;
  EXPECT_EQ(shell::appearance_event_script(DesktopScheme::light),
            R"(window.dispatchEvent(new CustomEvent('kestrova:appearance', { detail: {"desktop":"light"} })))");

  // No occurrence and two occurrences both throw, so a script that lost or doubled its placeholder
  // fails loudly instead of reaching the page half filled.
  EXPECT_THROW(scripts::fill_placeholder("a", "X", "1"), std::logic_error);
  EXPECT_THROW(scripts::fill_placeholder("X X", "X", "1"), std::logic_error);
}

}  // namespace

namespace {

// Waits up to 10 s for `done`.
template <typename Check>
bool eventually(Check done) {
  // The check runs before each 10 ms sleep and once more at the end, so it must be harmless to
  // repeat.
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// The page reads a streamed list as it likes, but no more than a window of
// pieces goes out ahead of what it said it has read; its name comes first.
TEST(PieceChannel, KeepsAWindowAheadOfWhatThePageHasRead) {
  // ends[0] plays the page and ends[1] is handed to the channel.
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  std::string received;
  std::mutex received_lock;
  // Takes in everything as it arrives, so the socket's buffer does not hold the sender back and a
  // pause can only come from the missing acknowledgement. It runs until the other end closes.
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) {
      const std::scoped_lock guard(received_lock);
      received.append(buffer, static_cast<std::size_t>(got));
    }
    close(ends[0]);
  });
  const auto seen = [&] {
    const std::scoped_lock guard(received_lock);
    return received;
  };

  constexpr std::size_t piece_bytes = std::size_t{256} * 1024;
  constexpr int pieces = 12;
  std::atomic<int> sent = 0;
  auto channel = bridge::socket_channel(ends[1]);
  boost::asio::co_spawn(
      runtime::pool(),
      [&, channel]() -> boost::asio::awaitable<void> {
        for (int i = 0; i < pieces; ++i) {
          if (!co_await channel->send("[" + std::string(piece_bytes - 2, ' ') + "]")) co_return;
          // Counted only after send has returned true, so a send that is still waiting for the
          // page is not included.
          ++sent;
        }
        channel->close(R"({"id":null,"ok":true,"value":12})");
      },
      boost::asio::detached);

  // Each piece travels with a newline, hence the + 1 on its size. Sending goes on while the unread
  // bytes are below the window, so the last piece may cross it: with a window of 1 MiB, 1048576 /
  // 262145 gives 3, and one more makes 4.
  const auto window_pieces = static_cast<int>(bridge::piece_window_bytes / (piece_bytes + 1)) + 1;
  ASSERT_TRUE(eventually([&] { return sent == window_pieces; }));
  // Gives a sender that ignores the window time to go too far before the count is checked again.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(sent, window_pieces) << "went on without the page";

  const auto text = seen();
  ASSERT_TRUE(text.starts_with(R"({"stream":")"));
  // The opening {"stream":" is 11 characters long, so the name starts at index 11 and runs to the
  // next quote.
  const auto name = text.substr(11, text.find('"', 11) - 11);
  EXPECT_FALSE(bridge::acknowledge_pieces("not-" + name, 1));
  // Acknowledgements count bytes, newlines included. Two whole pieces read make room for exactly
  // two more.
  EXPECT_TRUE(bridge::acknowledge_pieces(name, 2 * (piece_bytes + 1)));
  ASSERT_TRUE(eventually([&] { return sent == window_pieces + 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sent, window_pieces + 2);

  // Covers all twelve pieces, so nothing holds back the rest or the closing line.
  EXPECT_TRUE(bridge::acknowledge_pieces(name, pieces * (piece_bytes + 1)));
  ASSERT_TRUE(eventually([&] { return seen().ends_with("\"value\":12}\n"); }));
  EXPECT_EQ(sent, pieces);
  channel.reset();
  reader.join();
  // The first line with its newline, twelve pieces of 262145 bytes, and the closing envelope of 32
  // characters plus its newline, which makes 33. Any lost or repeated byte changes the sum.
  EXPECT_EQ(seen().size(), text.find('\n') + 1 + pieces * (piece_bytes + 1) + 33);
}

}  // namespace

namespace {

// A page that goes away while the stream waits for it ends the stream at
// once, not when the wait for a reader gives up.
TEST(PieceChannel, EndsWhenThePageGoesAwayWhileItWaits) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  std::thread reader([&] {
    char buffer[65536];
    while (read(ends[0], buffer, sizeof buffer) > 0) {
    }
  });
  constexpr std::size_t piece_bytes = std::size_t{64} * 1024;
  std::atomic<int> sent = 0;
  std::promise<void> ended;
  auto channel = bridge::socket_channel(ends[1]);
  boost::asio::co_spawn(
      runtime::pool(),
      [&, channel]() -> boost::asio::awaitable<void> {
        while (co_await channel->send("[" + std::string(piece_bytes - 2, ' ') + "]")) ++sent;
        // Reached only when send returns false, since the loop has no other end.
        ended.set_value();
      },
      boost::asio::detached);
  // The page reads all that comes and says nothing, so the channel waits.
  const auto window_pieces = static_cast<int>(bridge::piece_window_bytes / (piece_bytes + 1)) + 1;
  // The sender has to be waiting for the page before the page goes away, or the test would cover
  // an ordinary failed write instead.
  ASSERT_TRUE(eventually([&] { return sent == window_pieces; }));
  // Shutting down both directions wakes the reader's blocked read as well as the channel's end.
  // The descriptor is closed only after the join, so its number cannot be reused under the reader.
  shutdown(ends[0], SHUT_RDWR);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(ended.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

}  // namespace

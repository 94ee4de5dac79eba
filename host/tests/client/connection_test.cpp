// Connecting from the app against a loopback server and a keyring kept in
// memory: what a check says, what a save keeps where, and that a failed save
// changes nothing.

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "client/connection.hpp"
#include "loopback_server.hpp"

namespace kestrova::client {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using loopback::RecordedRequest;
using loopback::Reply;

// The one key the fixture's default handler accepts, and the text searched for wherever a key must
// not appear.
constexpr const char* good_key = "kestr_0123456789abcdef0123456789abcdef_1700000000_cafef00d";

// A keyring held in two maps, keys and proxy secrets, each indexed by server address. Two switches
// make it fail: without `present` it is unavailable and loads give an error, and while `locked`
// saves give an error but loads still work. The tests share ownership of the installed store, so
// they can flip the switches and look into the maps directly.
class MemoryKeyStore final : public KeyStore {
 public:
  bool available() override { return present; }
  // Tells three cases apart: an error when there is no keyring, an empty optional when nothing is
  // kept for the address, and otherwise the key.
  Expected<std::optional<std::string>> load(const std::string& server_url) override {
    if (!present) return Unexpected(std::string("no keyring"));
    const auto found = keys.find(server_url);
    return found == keys.end() ? std::optional<std::string>() : std::optional<std::string>(found->second);
  }
  // Saving again under the same address replaces the key kept there.
  Expected<void> save(const std::string& server_url, const std::string& key) override {
    if (locked) return Unexpected(std::string("the collection is locked"));
    keys[server_url] = key;
    return {};
  }

  // The proxy's secret is one opaque string per address, with the same three outcomes as load().
  Expected<std::optional<std::string>> load_proxy_access(const std::string& server_url) override {
    if (!present) return Unexpected(std::string("no keyring"));
    const auto found = proxies.find(server_url);
    return found == proxies.end() ? std::optional<std::string>() : std::optional<std::string>(found->second);
  }
  Expected<void> save_proxy_access(const std::string& server_url, const std::string& secret) override {
    if (locked) return Unexpected(std::string("the collection is locked"));
    // An empty secret removes the entry, so a later load gives an empty optional and not an empty
    // string.
    if (secret.empty())
      proxies.erase(server_url);
    else
      proxies[server_url] = secret;
    return {};
  }

  bool present = true;
  bool locked = false;
  std::map<std::string, std::string> keys;
  std::map<std::string, std::string> proxies;
};

// NOLINTBEGIN(concurrency-mt-unsafe): only the test thread touches the environment, while no command runs.
class ConnectionTest : public ::testing::Test {
 protected:
  // Gives each test a private configuration directory and an environment without the app's
  // variables. A server address left over from the developer's shell would otherwise win over what
  // a test saves.
  void SetUp() override {
    // The process id keeps test processes running at the same time apart; remove_all() below
    // clears what an earlier process with the same id may have left.
    root_ = fs::temp_directory_path() / ("kestrova-connection-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    // Made up front because start_with() writes the file with an ofstream, which does not create
    // directories.
    fs::create_directories(root_ / "kestrova-studio");
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    ::unsetenv("KESTROVA_SERVER_URL");
    ::unsetenv("KESTROVA_API_KEY");
    ::unsetenv("KESTROVA_REQUEST_TIMEOUT");
    install_key_store(keys_);
    // The server takes one key only, as a real one does.
    server_.set_handler([](const RecordedRequest& r) {
      // A plain substring search is enough, as this key needs no escaping in a URL.
      if (r.target.find(std::string("api_key=") + good_key) == std::string::npos)
        return Reply{401, "application/json", R"({"error":"invalid or missing api_key"})"};
      return Reply{200, "application/json", R"({"files":[]})"};
    });
  }
  // The key store and the settings in use are installed for the whole process, so they are
  // replaced here; otherwise the next test would begin with this one's.
  void TearDown() override {
    install_key_store(std::make_shared<NoKeyStore>());
    install_server_settings({});
    fs::remove_all(root_);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("KESTROVA_SERVER_URL");
    ::unsetenv("KESTROVA_API_KEY");
  }

  // Plays the app's start: writes the settings file, loads the connection from the file, the
  // environment and the keyring, and puts it in use. Empty text means no file at all. A failed
  // ASSERT in here ends only this helper, not the test that called it.
  void start_with(const std::string& file_text) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // load_connection() reads it.
    if (!file_text.empty()) std::ofstream(root_ / "kestrova-studio" / "settings.json") << file_text;
    auto loaded = load_connection(*keys_);
    ASSERT_TRUE(loaded) << loaded.error();
    install_connection(std::move(loaded).value());
  }
  // Runs the save on the pool, waits for it, and parses the JSON that outcome_json() makes of the
  // result, so the tests look at the outcome in the form it is handed on.
  json::object save(const std::string& url, const std::string& key) {
    return json::parse(
               outcome_json(boost::asio::co_spawn(pool_, save_connection(url, key), boost::asio::use_future).get()))
        .as_object();
  }
  // Takes no address or key: it checks the connection now in use, so start_with() or a save has to
  // come first.
  json::object check() {
    return json::parse(outcome_json(boost::asio::co_spawn(pool_, check_connection(), boost::asio::use_future).get()))
        .as_object();
  }
  // Gives an empty string when the file does not exist, because inserting from an unopened
  // stream's buffer adds nothing.
  std::string file_text() const {
    std::ostringstream out;
    out << std::ifstream(root_ / "kestrova-studio" / "settings.json").rdbuf();
    return out.str();
  }
  // A missing member or one that is not a string reads as "", so a wrong outcome fails the
  // comparison instead of throwing.
  static std::string text(const json::object& o, const char* key) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
  }

  fs::path root_;
  std::shared_ptr<MemoryKeyStore> keys_ = std::make_shared<MemoryKeyStore>();
  boost::asio::thread_pool pool_{2};
  // Declared last and so destroyed first: its connections close before the pool waits for its
  // threads.
  loopback::LoopbackServer server_;
};

TEST_F(ConnectionTest, ASaveKeepsTheKeyInTheKeyringAndTheAddressInTheFile) {
  // "theme" has nothing to do with the connection; it is there to show that a save leaves other
  // settings in the file alone.
  start_with(R"({"theme":"dark"})");
  EXPECT_EQ(current_connection()->key_source, KeySource::none);

  auto refused = save(server_.base_url(), "wrong");
  EXPECT_EQ(text(refused, "problem"), "refused_key");
  EXPECT_EQ(text(refused, "message"), "The server refused the key: 401 Unauthorized: invalid or missing api_key");
  // The server's 401 comes before anything is kept, so neither the keyring nor the settings in use
  // know the wrong key or its address.
  EXPECT_TRUE(keys_->keys.empty());
  EXPECT_EQ(current_connection()->settings.base_url, default_server_url);

  // The trailing slash is dropped before the address is used: the keyring entry, the settings and
  // the file all hold it without one.
  auto saved = save(server_.base_url() + "/", good_key);
  ASSERT_TRUE(saved.at("ok").as_bool()) << json::serialize(saved);
  EXPECT_EQ(text(saved.at("connection").as_object(), "key_store"), "keyring");
  EXPECT_EQ(keys_->keys.at(server_.base_url()), good_key);
  EXPECT_EQ(server_settings()->base_url, server_.base_url());
  EXPECT_EQ(server_settings()->api_key, good_key);
  // Comparing parsed values ignores spacing and the order of members. It also shows that the file
  // got the address and nothing else, in particular no key.
  EXPECT_EQ(json::parse(file_text()), json::parse(R"({"theme":"dark","server_url":")" + server_.base_url() + "\"}"));

  // The next start finds both again.
  auto again = load_connection(*keys_);
  // Reads the file and the keyring afresh without installing anything, so it proves what was
  // stored, not what is in memory.
  ASSERT_TRUE(again);
  EXPECT_EQ(again->settings.api_key, good_key);
  EXPECT_EQ(again->key_source, KeySource::keyring);
}

// A proxy in front of the server asks for a login and a header: the save is
// checked with them, keeps them in the keyring beside the key and nowhere
// else, never hands their secrets to the page, and a later save that leaves
// a value out keeps it.
TEST_F(ConnectionTest, AProxysLoginAndHeadersAreCheckedAndKeptInTheKeyring) {
  // Acts as the proxy: lets a request through only with the login ann and pw and the right
  // x-token. The WWW-Authenticate header on its 401 is what separates a proxy asking for a login
  // from a server refusing the key.
  server_.set_handler([](const RecordedRequest& r) {
    if (r.header("authorization") != "Basic YW5uOnB3" || r.header("x-token") != "t0ken")
      return Reply{401, "text/html",         "<title>401</title>",
                   {},  Reply::Mode::normal, {{"WWW-Authenticate", "Basic realm=\"lab\""}}};
    return Reply{200, "application/json", R"({"files":[]})"};
  });
  start_with("");
  std::vector<std::string> told;
  // Records each call of the listener as address and user. It holds a reference to `told`, so it
  // has to be replaced before this test ends.
  install_proxy_access_listener(
      [&told](const std::string& url, const ProxyAccess& access) { told.push_back(url + " " + access.user); });
  const auto save_with = [&](const ProxyAccessEdit& edit, bool clear = false) {
    return json::parse(
               outcome_json(boost::asio::co_spawn(pool_, save_connection(server_.base_url(), good_key, edit, clear),
                                                  boost::asio::use_future)
                                .get()))
        .as_object();
  };

  // Sent without any login. This is the one request the count further down expects.
  auto asked = save(server_.base_url(), good_key);
  EXPECT_EQ(text(asked, "problem"), "proxy_login");
  // A line break in a header value would begin a header of its own, here a second Host, so the
  // edit is refused before anything is sent.
  auto bad = save_with({"ann", "pw", {{"X-Token", std::string("a\r\nHost: evil")}}});
  EXPECT_EQ(text(bad, "problem"), "invalid_proxy");
  EXPECT_TRUE(server_.requests().size() == 1);  // nothing was sent for it

  auto saved = save_with({"ann", "pw", {{"X-Token", std::string("t0ken")}}});
  ASSERT_TRUE(saved.at("ok").as_bool()) << json::serialize(saved);
  // The whole outcome as text, so a secret would be found in whatever member it turned up.
  const auto page_view = json::serialize(saved);
  EXPECT_EQ(page_view.find("t0ken"), std::string::npos);
  // With the quotes it looks for a complete JSON string, so the two letters inside some longer
  // word would not count.
  EXPECT_EQ(page_view.find("\"pw\""), std::string::npos);
  // Enough to show the form again: that a password is set and which headers exist, but not their
  // values.
  EXPECT_EQ(json::serialize(saved.at("connection").at("proxy")),
            R"({"user":"ann","password_set":true,"headers":[{"name":"X-Token"}]})");
  EXPECT_EQ(file_text().find("t0ken"), std::string::npos);
  // Only that the secret is in the entry; the format of the entry is left open.
  EXPECT_NE(keys_->proxies.at(server_.base_url()).find("t0ken"), std::string::npos);
  // Exactly one call: neither the refused save nor the invalid one reached the listener.
  EXPECT_EQ(told, std::vector<std::string>{server_.base_url() + " ann"});

  // Values left out keep the ones in use; the next start finds them again.
  auto kept = save_with({"ann", std::nullopt, {{"x-token", std::nullopt}}});
  ASSERT_TRUE(kept.at("ok").as_bool()) << json::serialize(kept);
  auto again = load_connection(*keys_);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->settings.proxy, (ProxyAccess{"ann", "pw", {{"x-token", "t0ken"}}}));
  // The proxy still answers, so the kept password and header value are really being sent.
  EXPECT_TRUE(check().at("ok").as_bool());

  // Moving to another address takes no saved secret along: only what the
  // form typed anew goes there.
  loopback::LoopbackServer other;
  // Accepts anything, so what counts is the request it records, not whether the save succeeds.
  other.set_handler([](const RecordedRequest&) { return Reply{200, "application/json", R"({"files":[]})"}; });
  auto moved =
      json::parse(
          outcome_json(boost::asio::co_spawn(
                           pool_,
                           save_connection(
                               other.base_url(), good_key,
                               ProxyAccessEdit{"ann", std::nullopt, {{"X-Token", std::nullopt}, {"X-New", "typed"}}}),
                           boost::asio::use_future)
                           .get()))
          .as_object();
  ASSERT_TRUE(moved.at("ok").as_bool()) << json::serialize(moved);
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].header("authorization"), "Basic YW5uOg==");  // "ann:", no saved password
  EXPECT_EQ(other.requests()[0].header("x-token"), "");
  EXPECT_EQ(other.requests()[0].header("x-new"), "typed");
  // "X-Token" came without a value, and at a new address there is none to keep, so the header is
  // left out altogether.
  EXPECT_EQ(server_settings()->proxy, (ProxyAccess{"ann", "", {{"X-New", "typed"}}}));

  // No proxy's login goes in the clear off this machine before the person chose so.
  auto clear = json::parse(outcome_json(boost::asio::co_spawn(pool_,
                                                              save_connection("http://192.0.2.1:3002", good_key,
                                                                              ProxyAccessEdit{"ann", "pw", {}}),
                                                              boost::asio::use_future)
                                            .get()))
                   .as_object();
  // The address is plain HTTP and not on this machine, and the save does not pass the flag that
  // allows it. The saves above also used plain HTTP, but to the loopback address, where it is
  // accepted.
  EXPECT_EQ(text(clear, "problem"), "invalid_proxy");
  // Drops the listener's reference to `told` before that vector goes out of scope.
  install_proxy_access_listener({});
}

TEST_F(ConnectionTest, WithoutAKeyringTheKeyStaysInMemory) {
  // Set before the start, which consults the store. A missing keyring is no error there:
  // start_with() asserts that the load succeeded.
  keys_->present = false;
  start_with("");
  auto saved = save(server_.base_url(), good_key);
  ASSERT_TRUE(saved.at("ok").as_bool()) << json::serialize(saved);
  const auto& connection = saved.at("connection").as_object();
  EXPECT_EQ(text(connection, "key_store"), "memory");
  EXPECT_FALSE(connection.at("keyring_available").as_bool());
  EXPECT_EQ(server_settings()->api_key, good_key);
  EXPECT_EQ(file_text().find(good_key), std::string::npos);
}

TEST_F(ConnectionTest, AFailedSaveChangesNothing) {
  // An address other than the test server's, so a save that wrongly took effect would show in both
  // the settings and the file.
  start_with(R"({"server_url":"http://127.0.0.1:1"})");
  const std::string before = file_text();
  const auto url = server_.base_url();
  keys_->locked = true;
  // The bad addresses lack a scheme, use one other than HTTP, carry a path, name a port above
  // 65535 or have a space in them. The bad keys are empty, too long at 4097 characters, or contain
  // a line break. The last row has a good address and key, so only the locked keyring can stop it.
  const struct {
    std::string url;
    std::string key;
    const char* problem;
  } cases[] = {
      {"127.0.0.1:3002", good_key, "bad_url"},
      {"ftp://127.0.0.1:3002", good_key, "bad_url"},
      {"http://127.0.0.1:3002/api", good_key, "bad_url"},
      {"http://127.0.0.1:70000", good_key, "bad_url"},
      {"http://127.0.0.1 :3002", good_key, "bad_url"},
      {url, "", "invalid_key"},
      {url, std::string(4097, 'k'), "invalid_key"},
      {url, "key\nwith a line break", "invalid_key"},
      {url, good_key, "keyring"},  // the keyring is locked
  };
  for (const auto& c : cases) {
    auto outcome = save(c.url, c.key);
    EXPECT_EQ(text(outcome, "problem"), c.problem) << c.url << ": " << json::serialize(outcome);
    EXPECT_EQ(text(outcome, "message").find(good_key), std::string::npos);
    // Checked after each case, not just at the end, so a failure points at the save that changed
    // something.
    EXPECT_EQ(server_settings()->base_url, "http://127.0.0.1:1");
    EXPECT_EQ(file_text(), before);
  }
}

// The variable is set before start_with(), since the connection is loaded there.
TEST_F(ConnectionTest, ValuesFromTheEnvironmentStay) {
  ::setenv("KESTROVA_SERVER_URL", server_.base_url().c_str(), 1);
  start_with("");
  // The address given is ignored: the environment's is checked and kept.
  auto saved = save("http://127.0.0.1:1", good_key);
  ASSERT_TRUE(saved.at("ok").as_bool()) << json::serialize(saved);
  EXPECT_EQ(server_settings()->base_url, server_.base_url());
  EXPECT_TRUE(saved.at("connection").as_object().at("server_url_from_env").as_bool());
  // The address belongs to the environment and the key went to the keyring, so there was nothing
  // to write and no file is created.
  EXPECT_FALSE(fs::exists(root_ / "kestrova-studio" / "settings.json"));
}

TEST_F(ConnectionTest, AKeyInTheFileMovesIntoTheKeyring) {
  start_with(std::string(R"({"server_url":")") + server_.base_url() + R"(","api_key":")" + good_key + "\"}");
  // Without this the move below could pass for the wrong reason, with the key coming from
  // somewhere else.
  EXPECT_EQ(current_connection()->key_source, KeySource::file);
  // Runs on the calling thread and returns its outcome directly, unlike a save or a check, which
  // are coroutines and need the pool.
  auto moved = json::parse(outcome_json(move_key_to_keyring())).as_object();
  ASSERT_TRUE(moved.at("ok").as_bool()) << json::serialize(moved);
  EXPECT_EQ(keys_->keys.at(server_.base_url()), good_key);
  // The move takes the key out of the file as well; a copy in the keyring alone would leave it
  // readable there.
  EXPECT_EQ(file_text().find(good_key), std::string::npos);
  EXPECT_EQ(text(moved.at("connection").as_object(), "key_store"), "keyring");
  // The app goes on with the same key, only its place has changed.
  EXPECT_EQ(server_settings()->api_key, good_key);
  // Nothing left to move.
  EXPECT_EQ(text(json::parse(outcome_json(move_key_to_keyring())).as_object(), "problem"), "settings_file");
}

TEST_F(ConnectionTest, ACheckSaysWhatIsWrong) {
  // Read now because the last check uses it after the server has stopped.
  const auto port = std::to_string(server_.port());
  // `problem` must match exactly, while `message` only has to occur somewhere in the text; an
  // empty `problem` marks the good case. A check is stricter than listing files: JSON without a
  // list is a "bad_answer" here, where get_files() gives an empty list. The hanging reply ends
  // through the one-second limit set below.
  const struct {
    const char* name;
    Reply reply;
    const char* problem;
    std::string message;
  } cases[] = {
      {"ok", {200, "application/json", R"({"files":[{"file_uuid":"a"}]})"}, "", ""},
      {"html", {200, "text/html", "<html>hello</html>"}, "web_page", "The answer from 127.0.0.1:" + port},
      {"login page",
       {200, "text/html", "<html><title>Sign in</title></html>"},
       "web_page",
       "was a web page, not the analysis server's answer (often an access proxy's login page): \u201cSign in\u201d"},
      {"text", {200, "text/plain", "hello"}, "bad_answer", "Something answered at 127.0.0.1:" + port},
      {"gateway",
       {502, "text/html", "<html><title>502 Bad Gateway</title></html>"},
       "gateway_error",
       "Something in front of the server at 127.0.0.1:" + port +
           " answered 502 Bad Gateway: the analysis server behind it did not answer"},
      {"proxy login",
       {401, "text/html", "<html>401</html>", {}, Reply::Mode::normal, {{"WWW-Authenticate", "Basic realm=\"lab\""}}},
       "proxy_login",
       "asks for its own login (401 Unauthorized, Basic realm=\"lab\"): enter it under Advanced"},
      {"no list", {200, "application/json", R"({"status":"up"})"}, "bad_answer", "is not an analysis server"},
      {"refused",
       {403, "application/json", R"({"detail":"forbidden"})"},
       "refused_key",
       "The server refused the key: 403 Forbidden: forbidden"},
      {"failing", {500, "application/json", R"({"error":"database down"})"}, "server_error", "database down"},
      {"hung", {200, "", "", {}, Reply::Mode::hang}, "timeout", "did not answer within 1 s"},
  };
  ::setenv("KESTROVA_REQUEST_TIMEOUT", "1", 1);
  ::setenv("KESTROVA_API_KEY", good_key, 1);
  ::setenv("KESTROVA_SERVER_URL", server_.base_url().c_str(), 1);
  // With no settings file, the address, the key and the time limit come from the environment
  // variables set just above.
  start_with("");
  for (const auto& c : cases) {
    // The lambda refers to the current row by reference; `cases` lives until the end of the test,
    // so the handler stays valid after the loop too.
    server_.set_handler([&](const RecordedRequest&) { return c.reply; });
    auto outcome = check();
    if (!*c.problem) {
      EXPECT_TRUE(outcome.at("ok").as_bool()) << c.name << ": " << json::serialize(outcome);
      continue;
    }
    EXPECT_EQ(text(outcome, "problem"), c.problem) << c.name << ": " << json::serialize(outcome);
    // The log shows the message on its own, since a mismatch here is about its wording.
    EXPECT_NE(text(outcome, "message").find(c.message), std::string::npos)
        << c.name << ": " << text(outcome, "message");
  }
  // With the port closed the system refuses the connection, so the problem is "unreachable" and
  // not the "timeout" that a silent server gives.
  server_.stop();
  auto gone = check();
  EXPECT_EQ(text(gone, "problem"), "unreachable");
  EXPECT_EQ(text(gone, "message"), "Nothing answers at 127.0.0.1:" + port + " (Connection refused)");
}
// NOLINTEND(concurrency-mt-unsafe)

}  // namespace
}  // namespace kestrova::client

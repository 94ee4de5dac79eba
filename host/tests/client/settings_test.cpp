/*
 * Checks how connection settings are put together from defaults, settings.json and environment
 * variables, which input is refused and in what words, and how a finished snapshot is installed
 * and replaced. The SettingsTest cases prepare a folder and the environment, then call
 * load_server_settings or read_settings_sources; on failure they search the error text for the
 * source and the fault. The address tests call the parsing and checking functions directly, as
 * they need no folder. The InstalledSettings tests share process-wide state, so each installs its
 * own values before reading.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include <unistd.h>

#include <gtest/gtest.h>

#include "client/connection_validation.hpp"
#include "client/key_redaction.hpp"
#include "client/settings.hpp"
#include "common/server_address.hpp"

namespace kestrova::client {
namespace {

namespace fs = std::filesystem;

// Points XDG_CONFIG_HOME at a fresh folder and clears the two variables, so
// each case sees only what it sets up. The cases change the environment on the
// test thread while no other thread reads it, so setenv is safe here.
// NOLINTBEGIN(concurrency-mt-unsafe)
class SettingsTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side apart. Cases within one process reuse
  // the same path, so leftovers are removed first.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kestrova-settings-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "kestrova-studio");
    // create_directories follows the umask: with 002 the folder would be 0775, writable by its
    // group, and loading would refuse it.
    fs::permissions(root_ / "kestrova-studio", fs::perms::owner_all);
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    ::unsetenv("KESTROVA_SERVER_URL");
    ::unsetenv("KESTROVA_API_KEY");
  }
  void TearDown() override {
    // A failed ASSERT can end a test while the folder is renamed away. The error_code overload
    // reports that instead of throwing, so the rest of the clean-up still runs.
    std::error_code ignored;
    fs::permissions(root_ / "kestrova-studio", fs::perms::owner_all, ignored);
    fs::remove_all(root_);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("KESTROVA_SERVER_URL");
    ::unsetenv("KESTROVA_API_KEY");
  }
  fs::path file() const { return root_ / "kestrova-studio" / "settings.json"; }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // caller goes on. The folder must exist already, as ofstream creates none.
  void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }

  fs::path root_;
};
// NOLINTEND(concurrency-mt-unsafe)

constexpr const char* secret = "abcde_0123456789abcdef0123456789abcdef_1700000000_deadbeef";

TEST_F(SettingsTest, DefaultsWithoutFileOrEnvironment) {
  auto loaded = load_server_settings();
  // The streamed part is evaluated only when the check fails, so error() is not asked of a good
  // result. The same pattern recurs in the tests below.
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->base_url, "http://127.0.0.1:3002");
  EXPECT_EQ(loaded->api_key, "");
}

TEST_F(SettingsTest, FileThenEnvironment) {
  const struct {
    const char* file;  // nullptr: no file
    const char* env_url;
    const char* env_key;
    const char* url;
    const char* key;
  } cases[] = {
      {R"({"server_url":"http://10.1.2.3:9000/","api_key":"k1","theme":"dark"})", nullptr, nullptr,
       "http://10.1.2.3:9000", "k1"},
      {R"({"base_url":"http://host:1"})", nullptr, nullptr, "http://host:1", ""},
      {R"({"server_url":"http://a:1","base_url":"http://b:2"})", nullptr, nullptr, "http://a:1", ""},
      {R"({"server_url":"http://a:1","api_key":"k1"})", "http://env:2/", "k2", "http://env:2", "k2"},
      {R"({"api_key":"k1"})", "http://env:2", "", "http://env:2", "k1"},
      {nullptr, "http://env:3", "k3", "http://env:3", "k3"},
  };
  for (const auto& c : cases) {
    // Drops the previous row's file; otherwise the row without a file would still read the one
    // before it.
    fs::remove(file());
    if (c.file) write(c.file);
    // NOLINTBEGIN(concurrency-mt-unsafe): as in the fixture, only this thread touches the environment.
    if (c.env_url)
      ::setenv("KESTROVA_SERVER_URL", c.env_url, 1);
    else
      ::unsetenv("KESTROVA_SERVER_URL");
    // A row without a value has to unset the variable, because the previous row's value would
    // still be in force.
    if (c.env_key)
      ::setenv("KESTROVA_API_KEY", c.env_key, 1);
    else
      ::unsetenv("KESTROVA_API_KEY");
    // NOLINTEND(concurrency-mt-unsafe)
    auto loaded = load_server_settings();
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->base_url, c.url) << (c.file ? c.file : "no file");
    EXPECT_EQ(loaded->api_key, c.key) << (c.file ? c.file : "no file");
  }
}

// The key sits inside broken or wrongly typed content, where a message quoting its input would
// repeat it. A null member is a fault too: it is not treated as missing.
TEST_F(SettingsTest, BadFileNamesFileAndFaultButNotTheKey) {
  const struct {
    const char* text;
    const char* fault;
  } cases[] = {
      {"{\"api_key\":\""
       "abcde_0123456789abcdef0123456789abcdef_1700000000_deadbeef"
       "\",",
       "not valid JSON"},
      {"[\"abcde_0123456789abcdef0123456789abcdef_1700000000_deadbeef\"]", "must hold a JSON object"},
      {"{\"api_key\":\"abcde_0123456789abcdef0123456789abcdef_1700000000_deadbeef\",\"server_url\":3002}",
       "\"server_url\" must be a string"},
      {"{\"api_key\":[\"abcde_0123456789abcdef0123456789abcdef_1700000000_deadbeef\"]}",
       "\"api_key\" must be a string"},
      {"{\"base_url\":null}", "\"base_url\" must be a string"},
  };
  for (const auto& c : cases) {
    write(c.text);
    auto loaded = load_server_settings();
    ASSERT_FALSE(loaded) << c.text;
    const auto& error = loaded.error();
    EXPECT_NE(error.find(file().string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
    // Looks for the complete key, the same text that the rows with a key carry.
    EXPECT_EQ(error.find(secret), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// An address the connection form would refuse ends start-up, whether it
// comes from the environment or from the file (under either member name),
// with the form's own words.
TEST_F(SettingsTest, ServerUrlGetsTheFormsChecks) {
  const struct {
    const char* url;
    // A piece of the message, not all of it.
    const char* fault;  // nullptr: usable
  } cases[] = {
      {"http://127.0.0.1:3002", nullptr},
      {"http://localhost", nullptr},
      {"http://[::1]:3002/", nullptr},
      {"HTTP://Analysis.example:80", nullptr},
      {"https://127.0.0.1:3002", nullptr},
      {"HTTPS://analysis.example", nullptr},
      {"HTTP://Analysis.example:80/base/", "with no path"},
      {"http://127.0.0.1:3002/?api_key=x", "with no path"},
      {"http://someone@127.0.0.1:3002", "with no path"},
      {"127.0.0.1:3002", "needs its scheme"},
      {"localhost:3002", "needs its scheme"},
      {"https://", "as http://host:port or https://host:port"},
      {"https://[::1]:99999", "The port must be a number"},
      {"ftp://127.0.0.1", "as http://host:port or https://host:port"},
      {"http:///api", "as http://host:port or https://host:port"},
      {"http://127.0.0.1:65536", "The port must be a number"},
      {"http://127.0.0.1:3002 ", "must not contain spaces"},
      {"", "Enter the server's address"},
  };
  for (const auto& c : cases) {
    // The address goes in without JSON escaping, which works because no row holds a quote or
    // backslash.
    const std::string json_url = std::string("\"") + c.url + "\"";
    const struct {
      const char* where;
      std::string file;  // empty: no file
      const char* env;
      // What the error must mention so that the user knows which setting to correct: the
      // variable's name, or the member's name in quotes.
      const char* named;
    } sources[] = {
        {"environment", "", c.url, "KESTROVA_SERVER_URL"},
        {"server_url", "{\"server_url\":" + json_url + "}", nullptr, "\"server_url\""},
        {"base_url", "{\"base_url\":" + json_url + "}", nullptr, "\"base_url\""},
    };
    for (const auto& source : sources) {
      // Only the environment source is passed over. An empty string in the file is a given value
      // and must be refused.
      if (!*c.url && source.env) continue;  // an empty variable counts as unset
      fs::remove(file());
      if (!source.file.empty()) write(source.file);
      // NOLINTBEGIN(concurrency-mt-unsafe): as in the fixture, only this thread touches the environment.
      if (source.env)
        ::setenv("KESTROVA_SERVER_URL", source.env, 1);
      else
        ::unsetenv("KESTROVA_SERVER_URL");
      // NOLINTEND(concurrency-mt-unsafe)
      auto loaded = load_server_settings();
      const std::string label = std::string(source.where) + ": '" + c.url + "'";
      if (!c.fault) {
        EXPECT_TRUE(loaded) << label << ": " << loaded.error();
        continue;
      }
      ASSERT_FALSE(loaded) << label;
      const auto& error = loaded.error();
      EXPECT_NE(error.find(source.named), std::string::npos) << error;
      // Loading has to repeat the form's message in full. The next check pins part of its wording,
      // since this one alone would accept whatever server_url_fault returns.
      EXPECT_NE(error.find(*server_url_fault(c.url)), std::string::npos) << error;
      EXPECT_NE(error.find(c.fault), std::string::npos) << error;
      // The file's path is expected only when the address came from the file.
      if (!source.file.empty()) {
        EXPECT_NE(error.find(file().string()), std::string::npos) << error;
      }
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
  }
}

// Where an address points, what its trust is kept under and whether the key
// would leave the machine.
TEST(ServerAddress, SchemePortTrustKeyAndLoopback) {
  const struct {
    const char* url;
    bool tls;
    unsigned port;
    const char* trust_key;
    bool loopback;
  } cases[] = {
      {"http://127.0.0.1:3002", false, 3002, "127.0.0.1:3002", true},
      {"http://localhost", false, 80, "localhost:80", true},
      {"https://LocalHost", true, 443, "localhost:443", true},
      {"https://127.9.8.7:8443", true, 8443, "127.9.8.7:8443", true},
      {"https://[::1]", true, 443, "[::1]:443", true},
      {"http://[::ffff:127.0.0.1]:1", false, 1, "[::ffff:127.0.0.1]:1", true},
      {"https://Analysis.Example:443/", true, 443, "analysis.example:443", false},
      {"http://128.0.0.1", false, 80, "128.0.0.1:80", false},
      {"http://localhost.example", false, 80, "localhost.example:80", false},
      {"http://[::2]:3002", false, 3002, "[::2]:3002", false},
      {"http://10.0.0.127", false, 80, "10.0.0.127:80", false},
  };
  for (const auto& c : cases) {
    const auto address = parse_server_url(c.url);
    // Has to stop the test here, as the checks below dereference the result.
    ASSERT_TRUE(address) << c.url;
    EXPECT_EQ(address->tls, c.tls) << c.url;
    EXPECT_EQ(address->port, c.port) << c.url;
    EXPECT_EQ(trust_key(*address), c.trust_key) << c.url;
    EXPECT_EQ(is_loopback_host(address->host), c.loopback) << c.url;
  }
}

// What the form says of an address: https is one, what is refused says why.
TEST(ServerUrlFault, HttpsIsAnAddressAndEachFaultIsNamed) {
  const struct {
    const char* url;
    const char* fault;  // nullptr: accepted
  } cases[] = {
      {"https://analysis.example", nullptr},
      {"https://analysis.example:8443/", nullptr},
      {"http://127.0.0.1:3002", nullptr},
      {"", "Enter the server's address"},
      {"analysis.example:443", "needs its scheme: http:// or https://"},
      {"https://analysis.example:99999", "The port must be a number"},
      {"https://analysis.example/api", "with no path"},
      {"https://user@analysis.example", "with no path"},
      {"ftp://analysis.example", "Write the address as http://host:port or https://host:port"},
      {"https://analysis example", "must not contain spaces"},
  };
  for (const auto& c : cases) {
    const auto fault = server_url_fault(c.url);
    if (!c.fault) {
      // *fault is evaluated only if the check fails, which is exactly when there is a fault to
      // print.
      EXPECT_FALSE(fault) << c.url << ": " << *fault;
      continue;
    }
    ASSERT_TRUE(fault) << c.url;
    EXPECT_NE(fault->find(c.fault), std::string::npos) << c.url << ": " << *fault;
  }
}

// A folder others could change is refused, and says why; a key in a file
// others can read is flagged for Preferences.
TEST_F(SettingsTest, TheFolderMustBeTheUsersAlone) {
  const auto folder = root_ / "kestrova-studio";
  // Written once for the whole loop: the address is valid, so a refusal can come only from the
  // folder.
  write(R"({"server_url":"http://127.0.0.1:1"})");
  const struct {
    // Write permission for others is what counts: 0755 lets them read and is accepted, while 0720
    // and 0777 are refused.
    fs::perms mode;
    const char* fault;  // nullptr: usable
  } cases[] = {
      {fs::perms::owner_all, nullptr},
      {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
           fs::perms::others_exec,
       nullptr},
      {fs::perms::owner_all | fs::perms::group_write, "other users can write to it"},
      {fs::perms::all, "other users can write to it"},
  };
  for (const auto& c : cases) {
    // Replaces the whole mode, so nothing carries over from the previous row.
    fs::permissions(folder, c.mode);
    const auto loaded = load_server_settings();
    if (!c.fault) {
      EXPECT_TRUE(loaded) << loaded.error();
      continue;
    }
    ASSERT_FALSE(loaded);
    // rfind with position 0 matches only at the start, so the message must open with the folder's
    // path.
    EXPECT_EQ(loaded.error().rfind("settings folder " + folder.string() + ": ", 0), 0u) << loaded.error();
    EXPECT_NE(loaded.error().find(c.fault), std::string::npos) << loaded.error();
  }
  // The last row left the folder open to everyone. With 0700 restored, the symbolic link is the
  // only reason left for the refusal below.
  fs::permissions(folder, fs::perms::owner_all);

  // A symbolic link in the folder's place is not followed.
  fs::rename(folder, root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", folder);
  const auto linked = load_server_settings();
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().find("is a symbolic link"), std::string::npos) << linked.error();
  // Removes the link itself, not the folder it points to, so the real folder can take its name
  // back.
  fs::remove(folder);
  fs::rename(root_ / "elsewhere", folder);

  const struct {
    const char* text;
    fs::perms mode;
    // Set only when both hold: the file contains a key, and its group or others may read it. The
    // last row is readable by others but has no key.
    bool flagged;
  } files[] = {
      {R"({"api_key":"k"})", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read, true},
      {R"({"api_key":"k"})", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, true},
      {R"({"api_key":"k"})", fs::perms::owner_read | fs::perms::owner_write, false},
      {R"({"server_url":"http://127.0.0.1:1"})", fs::perms::owner_read | fs::perms::others_read, false},
  };
  for (const auto& f : files) {
    fs::remove(file());
    write(f.text);
    // Set after writing, since the last row's mode 0404 gives the owner no write permission.
    fs::permissions(file(), f.mode);
    const auto read = read_settings_sources();
    ASSERT_TRUE(read) << read.error();
    // Without a key the left side is already false, so file_key_readable does not matter for such
    // a file.
    EXPECT_EQ(read->file_key && read->file_key_readable, f.flagged) << f.text;
  }
}

// Something that exists but cannot be read must not be taken for a missing file, which would
// quietly give the defaults.
TEST_F(SettingsTest, UnreadableFileIsAnError) {
  fs::create_directories(file());  // a folder where the file should be
  auto loaded = load_server_settings();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find("cannot read"), std::string::npos);
}

TEST(InstalledSettings, AreWhatWasInstalled) {
  install_server_settings({"http://x:1", "k"});
  // Held across the second install to show that installing puts a new snapshot in place and does
  // not alter the one already handed out.
  const auto first = server_settings();
  install_server_settings({"http://y:2", "k2"});
  // A snapshot taken earlier stays as it was.
  EXPECT_EQ(first->base_url, "http://x:1");
  EXPECT_EQ(first->api_key, "k");
  EXPECT_EQ(server_settings()->base_url, "http://y:2");
}

// A replaced snapshot goes with the last call that holds it, and its key
// is wiped before its memory is let go.
TEST(InstalledSettings, AReplacedSnapshotGoesWithItsLastHolder) {
  install_server_settings({"http://x:1", secret});
  auto held = server_settings();
  // A weak pointer observes the snapshot without keeping it alive, so it shows when the last owner
  // is gone.
  const std::weak_ptr<const ServerSettings> watch = held;
  // Takes away the installed reference, leaving held as the only owner.
  install_server_settings({"http://y:2", "k2"});
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(held->api_key, secret);
  held.reset();
  // Expiry proves that nothing else kept a reference to the replaced snapshot, and so to its key.
  EXPECT_TRUE(watch.expired());

  // At 58 characters the key is too long for the usual small-string buffer, so the string keeps it
  // in allocated memory.
  std::string key = secret;
  const char* chars = key.data();
  const std::size_t capacity = key.capacity();
  wipe_text(key);
  EXPECT_TRUE(key.empty());
  EXPECT_EQ(key.data(), chars);  // the same memory, now zeros
  EXPECT_EQ(std::string(chars, capacity), std::string(capacity, '\0'));
}

TEST_F(SettingsTest, RequestTimeLimitFromTheEnvironment) {
  const struct {
    const char* value;
    // Zero can mark a refusal because 0 is itself not an accepted limit. Whole seconds from 1 to
    // 3600 pass; 3601, 1.5 and words do not.
    long long seconds;  // 0: refused
  } cases[] = {{"5", 5}, {"3600", 3600}, {"0", 0}, {"3601", 0}, {"1.5", 0}, {"ten", 0}};
  for (const auto& c : cases) {
    ::setenv("KESTROVA_REQUEST_TIMEOUT", c.value, 1);  // NOLINT(concurrency-mt-unsafe): as in the fixture
    auto loaded = load_server_settings();
    if (!c.seconds) {
      ASSERT_FALSE(loaded) << c.value;
      EXPECT_NE(loaded.error().find("KESTROVA_REQUEST_TIMEOUT"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(loaded) << c.value << ": " << loaded.error();
    // The one variable sets both limits, for lists and for searches.
    EXPECT_EQ(loaded->list_timeout, std::chrono::seconds(c.seconds));
    EXPECT_EQ(loaded->search_timeout, std::chrono::seconds(c.seconds));
  }
  ::unsetenv("KESTROVA_REQUEST_TIMEOUT");  // NOLINT(concurrency-mt-unsafe): as in the fixture
}

}  // namespace
}  // namespace kestrova::client

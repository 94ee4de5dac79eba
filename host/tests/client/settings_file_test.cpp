// settings.json as the app writes it: whole or not at all, private to the
// user, with what others wrote in it kept.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "client/settings_file.hpp"

namespace kestrova::client {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kestrova-settings-file-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string path() const { return (root_ / "kestrova-studio" / "settings.json").string(); }
  void write(const std::string& text) const {
    fs::create_directories(root_ / "kestrova-studio");
    std::ofstream(path(), std::ios::binary) << text;
  }
  std::string read() const {
    std::ostringstream out;
    out << std::ifstream(path(), std::ios::binary).rdbuf();
    return out.str();
  }
  // Everything in the folder but the file: a temporary file left behind.
  std::size_t strays() const {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(root_ / "kestrova-studio"))
      n += entry.path().filename() != "settings.json";
    return n;
  }

  fs::path root_;
};

TEST_F(SettingsFileTest, ChangesWhatItIsAskedAndKeepsTheRest) {
  const struct {
    const char* before;  // nullptr: no file, no folder
    SettingsFileChange change;
    const char* after;
  } cases[] = {
      {nullptr, {"http://a:1", false}, R"({"server_url":"http://a:1"})"},
      {R"({"theme":"dark","server_url":"http://old:1","api_key":"k"})",
       {"http://a:1", false},
       R"({"theme":"dark","server_url":"http://a:1","api_key":"k"})"},
      {R"({"base_url":"http://old:1","window":{"w":3}})",
       {"http://a:1", false},
       R"({"window":{"w":3},"server_url":"http://a:1"})"},
      {R"({"server_url":"http://a:1","api_key":"k","n":[1,2]})",
       {std::nullopt, true},
       R"({"server_url":"http://a:1","n":[1,2]})"},
      // A trusted certificate replaces the one kept for its address only.
      {R"({"trusted_certificates":{"a:443":{"sha256":"AA","pem":"P"},"b:443":{"sha256":"BB","pem":"Q"}}})",
       {std::nullopt, false, std::pair<std::string, TrustedCertificate>{"a:443", {"CC", "R"}}, std::nullopt},
       R"({"trusted_certificates":{"a:443":{"sha256":"CC","pem":"R"},"b:443":{"sha256":"BB","pem":"Q"}}})"},
      {nullptr,
       {std::nullopt, false, std::pair<std::string, TrustedCertificate>{"a:443", {"CC", "R"}}, std::nullopt},
       R"({"trusted_certificates":{"a:443":{"sha256":"CC","pem":"R"}}})"},
      {R"({"trusted_certificates":{"a:443":{"sha256":"AA","pem":"P"},"b:443":{"sha256":"BB","pem":"Q"}}})",
       {std::nullopt, false, std::nullopt, std::string("a:443")},
       R"({"trusted_certificates":{"b:443":{"sha256":"BB","pem":"Q"}}})"},
  };
  for (const auto& c : cases) {
    fs::remove_all(root_ / "kestrova-studio");
    if (c.before) write(c.before);
    ASSERT_TRUE(update_settings_file(path(), c.change)) << (c.before ? c.before : "no file");
    EXPECT_EQ(json::parse(read()), json::parse(c.after)) << read();
    EXPECT_EQ(strays(), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << (c.before ? c.before : "no file");
  }
}

// A file the app cannot read as settings, or a write that cannot finish,
// leaves the old file exactly as it was and no temporary file behind.
TEST_F(SettingsFileTest, AFailedWriteLeavesTheOldFile) {
  const std::string damaged = R"({"server_url":"http://a:1",)";
  write(damaged);
  auto written = update_settings_file(path(), {"http://b:2", false});
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("not valid JSON"), std::string::npos) << written.error();
  EXPECT_EQ(read(), damaged);
  EXPECT_EQ(strays(), 0u);

  // A folder in the file's place: the new text is written, but the rename
  // over it fails.
  fs::remove(path());
  fs::create_directories(fs::path(path()) / "inside");
  written = update_settings_file(path(), {"http://b:2", false});
  ASSERT_FALSE(written);
  EXPECT_TRUE(fs::is_directory(path()));
  EXPECT_TRUE(fs::exists(fs::path(path()) / "inside"));
  EXPECT_EQ(strays(), 0u);
}

TEST_F(SettingsFileTest, TheThemeIsSetAndTheRestKept) {
  write(R"({"theme":"light","server_url":"http://a:1","api_key":"k","x":{"y":[1]}})");
  ASSERT_TRUE(update_settings_theme(path(), "system"));
  EXPECT_EQ(json::parse(read()),
            json::parse(R"({"theme":"system","server_url":"http://a:1","api_key":"k","x":{"y":[1]}})"));
  fs::remove_all(root_ / "kestrova-studio");
  ASSERT_TRUE(update_settings_theme(path(), "dark"));
  EXPECT_EQ(json::parse(read()), json::parse(R"({"theme":"dark"})"));
  struct stat info {};
  ASSERT_EQ(::stat(path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A file it cannot read as settings stays as it is.
  write("[1]");
  EXPECT_FALSE(update_settings_theme(path(), "light"));
  EXPECT_EQ(read(), "[1]");
  EXPECT_EQ(strays(), 0u);
}

// The theme and the connection are saved from different threads; neither
// change may overwrite the other with what it read before.
TEST_F(SettingsFileTest, ChangesAtTheSameTimeAreAllKept) {
  constexpr int rounds = 40;
  std::vector<std::thread> writers;
  writers.reserve(4);
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([this, w] {
      for (int i = 0; i < rounds; ++i) {
        if (w % 2 == 0) {
          ASSERT_TRUE(update_settings_theme(path(), "t" + std::to_string(w) + "-" + std::to_string(i)));
        } else {
          SettingsFileChange change;
          change.trust = {{"h" + std::to_string(w) + "-" + std::to_string(i) + ":443", {"S", "P"}}};
          ASSERT_TRUE(update_settings_file(path(), change));
        }
      }
    });
  for (auto& writer : writers) writer.join();
  const auto after = json::parse(read()).as_object();
  EXPECT_EQ(after.at("trusted_certificates").as_object().size(), 2u * rounds);
  const auto theme = std::string(after.at("theme").as_string());
  EXPECT_TRUE(theme == "t0-39" || theme == "t2-39") << theme;
}

TEST_F(SettingsFileTest, ReadsTheThemeAsItStands) {
  const struct {
    const char* text;
    std::optional<std::string> theme;
  } cases[] = {
      {R"({"theme":"dark"})", "dark"},
      {R"({"theme":"sepia"})", "sepia"},  // the caller decides what it means
      {R"({"theme":1})", std::nullopt},   // not a text: as if missing, not a fault
      {R"({"server_url":"http://a:1"})", std::nullopt},
  };
  for (const auto& c : cases) {
    write(c.text);
    const auto values = read_settings_file(path());
    ASSERT_TRUE(values) << c.text << ": " << values.error();
    EXPECT_EQ(values->theme, c.theme) << c.text;
  }
}

TEST_F(SettingsFileTest, ReadsValuesAndNamesTheUrlMember) {
  write(R"({"base_url":"http://b:2","api_key":"k"})");
  auto values = read_settings_file(path());
  ASSERT_TRUE(values) << values.error();
  EXPECT_EQ(values->server_url, "http://b:2");
  EXPECT_EQ(values->url_member, "base_url");
  EXPECT_EQ(values->api_key, "k");
  fs::remove(path());
  values = read_settings_file(path());
  ASSERT_TRUE(values);
  EXPECT_FALSE(values->server_url);
  EXPECT_FALSE(values->api_key);
}

}  // namespace
}  // namespace kestrova::client

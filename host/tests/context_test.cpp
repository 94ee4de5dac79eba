#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/context.hpp"
#include "fixture_assets.hpp"

namespace {

using namespace kestrova::app;

TEST(Context, HoldsTheCompiledInConfiguration) {
  const auto context = create_context(fixture_assets());
  const auto& config = context.config;
  EXPECT_EQ(config.product_name, "Kestrova Studio");
  EXPECT_EQ(config.identifier.size(), 19u);
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& window = config.windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Kestrova Studio");
  EXPECT_EQ(window.width, 1400.0);
  EXPECT_EQ(window.height, 900.0);
  EXPECT_FALSE(window.position);
  EXPECT_FALSE(window.center);
  EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
  EXPECT_FALSE(window.fullscreen || window.maximized || window.zoom_hotkeys_enabled || window.incognito);
  EXPECT_FALSE(config.security.csp || config.security.asset_protocol_enabled);
  EXPECT_TRUE(config.security.headers.empty() && config.security.capabilities.empty() && config.plugins.empty());
  EXPECT_EQ(config.icons.front(), "icons/32x32.png");
  EXPECT_EQ(config.icons.size(), 5u);

  EXPECT_EQ(context.package.version.major, 0u);
  EXPECT_EQ(context.package.version.minor, 1u);
  EXPECT_EQ(context.package.version.patch, 0u);
  EXPECT_EQ(context.package.description, "Kestrova Studio - Video Analysis Platform");

  const auto& icon = context.default_window_icon;
  ASSERT_EQ(icon.rgba.size(), 4096u);
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4)
    ASSERT_EQ((std::array{icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2], icon.rgba[i + 3]}),
              (std::array<std::uint8_t, 4>{0x4F, 0x46, 0xE5, 0xFF}));
  EXPECT_FALSE(context.app_icon);
}

TEST(Context, GrantsNoPluginCommand) {
  const auto context = create_context(fixture_assets());
  const auto& catalogue = context.permissions.catalogue();
  EXPECT_EQ(catalogue.size(), 11u);
  for (const char* name : {"core", "core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources",
                           "core:tray", "core:webview", "core:window", "shell"})
    EXPECT_TRUE(catalogue.contains(name)) << name;
  for (const char* command : {"plugin:shell|open", "plugin:event|listen", "plugin:shell|execute", "get_files"})
    EXPECT_FALSE(context.permissions.allows("main", command)) << command;
}

TEST(Context, HashesEachScriptAsAHashSource) {
  std::ifstream in(std::filesystem::path(KESTROVA_FIXTURE_DIR) / "assets/index-BXXbgmgw.js", std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  unsigned char digest[32];
  EVP_Digest(bytes.str().data(), bytes.str().size(), digest, nullptr, EVP_sha256(), nullptr);
  unsigned char b64[64];
  EVP_EncodeBlock(b64, digest, 32);

  const auto hashes = fixture_assets().script_hashes();
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes.front().size(), 53u);
  EXPECT_EQ(hashes.front(), "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'");
  EXPECT_EQ(fixture_assets().assets().size(), 6u);
}

TEST(SemanticVersion, ParsesOnlyWellFormedVersions) {
  EXPECT_TRUE(SemanticVersion::parse("0.1.0"));
  EXPECT_TRUE(SemanticVersion::parse("10.20.30-rc.1+build.5"));
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1..3", "1.2.3-", "1.2.3+", "-1.2.3"})
    EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
}

}  // namespace

#include <pthread.h>

#include "app/startup.hpp"

namespace {

using namespace kestrova::app;

AppContext check_thread_and_create(AssetSet assets) {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  std::size_t stack = 0;
  pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  if (std::string(name) != "gen-app-context" || stack != std::size_t{8} * 1024 * 1024)
    throw std::runtime_error("wrong thread: " + std::string(name) + " " + std::to_string(stack));
  return create_context(assets);
}

AppContext fail_to_create(AssetSet) { throw std::runtime_error("version string does not parse"); }

TEST(Startup, BuildsTheContextOnItsOwnThread) {
  auto created = create_context_on_thread(fixture_assets(), &check_thread_and_create);
  ASSERT_TRUE(created) << created.error();
}

TEST(Startup, ReportsAFailedCreationWithoutThrowing) {
  auto created = create_context_on_thread(fixture_assets(), &fail_to_create);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(),
            "thread 'gen-app-context' ended abnormally: version string does not parse\n"
            "the generated application context panicked during creation");
}

}  // namespace

/*
 * Checks what the application context holds once built, the permission rules that answer page
 * calls, version parsing, and the thread the context is built on. The context tests build a fresh
 * one from the fixture assets and look at its window, grants, icon and version. The permission
 * rules are then tried on a hand-written table, because the real context grants none of the
 * commands tried on it. The startup tests pass their own factories in place of the real one, to
 * see where it runs and how its failures come back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/context.hpp"
#include "fixture_assets.hpp"

namespace {

using namespace kestrova::app;

// The backend opens the context's first window, and the shell asks the
// permissions about page calls for the window "main": they must be one.
TEST(Context, DescribesTheOneWindowThePermissionsAreAskedAbout) {
  const auto context = create_context(fixture_assets()).value();
  ASSERT_EQ(context.config.windows.size(), 1u);
  EXPECT_EQ(context.config.windows.front().label, "main");
  EXPECT_GT(context.config.windows.front().width, 0);
  EXPECT_GT(context.config.windows.front().height, 0);
}

// Every command any plugin or core set offers is refused for every window,
// the links plugin's open request included.
TEST(Context, GrantsNoPluginCommandToAnyWindow) {
  const auto context = create_context(fixture_assets()).value();
  // These two are listed by hand so that they are tried whatever the catalogue holds; the loop
  // adds the rest in the form "plugin:name|command".
  std::vector<std::string> commands = {"plugin:shell|open", "get_files"};
  for (const auto& [plugin, manifest] : context.permissions.catalogue())
    for (const auto& [permission, offered] : manifest.permissions)
      for (const auto& command : offered) commands.push_back("plugin:" + plugin + "|" + command);
  // Without this an empty catalogue would let the test pass with almost nothing tried. More than
  // 40 in all means at least 39 came from the catalogue.
  ASSERT_GT(commands.size(), 40u);
  // "*" and the empty string are tried as window labels here, so that neither is taken as a
  // pattern that matches a grant.
  for (const char* window : {"main", "other", "*", ""})
    for (const auto& command : commands)
      EXPECT_FALSE(context.permissions.allows(window, command)) << window << " " << command;
}

// The window icon is handed to GDK as width x height RGBA pixels, read
// straight from the buffer.
TEST(Context, TheWindowIconHoldsEveryPixelItClaims) {
  const auto icon = create_context(fixture_assets()).value().default_window_icon;
  ASSERT_GT(icon.width, 0u);
  ASSERT_GT(icon.height, 0u);
  // Widening the width first makes the whole product a size_t, so large sizes do not wrap in 32
  // bits. A 32 x 32 icon needs 32 * 32 * 4 = 4096 bytes.
  EXPECT_EQ(icon.rgba.size(), std::size_t{icon.width} * icon.height * 4);
}

// The About box shows the configured version; the package's is the same,
// parsed.
TEST(Context, PackageVersionIsTheConfiguredOne) {
  const auto context = create_context(fixture_assets()).value();
  const auto parsed = SemanticVersion::parse(context.config.version);
  ASSERT_TRUE(parsed);
  const auto& version = context.package.version;
  // The tuples compare all five parts, so a difference in only the pre-release or build text fails
  // as well.
  EXPECT_EQ(std::tie(version.major, version.minor, version.patch, version.pre_release, version.build),
            std::tie(parsed->major, parsed->minor, parsed->patch, parsed->pre_release, parsed->build));
}

// A grant names the windows it covers ("*" for all) and holds only for the
// local page; a denial beats any grant.
TEST(PermissionAuthority, GrantsByWindowAndLocalityAndDenialWins) {
  PermissionTable table;
  table.allowed_commands["plugin:shell|open"] = {Grant{true, {"main"}, {}, {}}};
  table.allowed_commands["plugin:event|listen"] = {Grant{true, {"*"}, {}, {}}};
  // The same grant stands in both tables, so the refusal expected below can only come from the
  // denial.
  table.allowed_commands["plugin:shell|execute"] = {Grant{true, {"main"}, {}, {}}};
  table.denied_commands["plugin:shell|execute"] = {Grant{true, {"main"}, {}, {}}};
  // The first field is the local flag. With false the grant does not cover the local page, so even
  // "main" is refused.
  table.allowed_commands["plugin:path|resolve"] = {Grant{false, {"main"}, {}, {}}};
  // A command may have several grants, and one match is enough. The first names no window and
  // matches none; the second lets "main" through, and "third" is in neither.
  table.allowed_commands["plugin:app|version"] = {Grant{true, {}, {}, {}}, Grant{true, {"other", "main"}, {}, {}}};
  // The table is moved from here, so every grant must be entered before this line.
  const PermissionAuthority authority(std::move(table), permission_catalogue());
  const struct {
    const char* window;
    const char* command;
    bool allowed;
  } cases[] = {
      {"main", "plugin:shell|open", true},    {"other", "plugin:shell|open", false},
      {"Main", "plugin:shell|open", false},   {"", "plugin:shell|open", false},
      {"*", "plugin:shell|open", false},      {"main", "plugin:shell|open ", false},
      {"main", "plugin:shell|openx", false},  {"main", "plugin:event|listen", true},
      {"other", "plugin:event|listen", true}, {"main", "plugin:shell|execute", false},
      {"main", "plugin:path|resolve", false}, {"main", "plugin:app|version", true},
      {"third", "plugin:app|version", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(authority.allows(c.window, c.command), c.allowed) << c.window << " " << c.command;
}

TEST(SemanticVersion, ParsesOnlyWellFormedVersions) {
  EXPECT_TRUE(SemanticVersion::parse("0.1.0"));
  EXPECT_TRUE(SemanticVersion::parse("10.20.30-rc.1+build.5"));
  // Each entry breaks the form in its own way: too few or too many numbers, a leading zero, a
  // letter or nothing where a number belongs, an empty pre-release or build part, or a leading
  // sign.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1..3", "1.2.3-", "1.2.3+", "-1.2.3"})
    EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
}

}  // namespace

#include <pthread.h>

#include "app/startup.hpp"

namespace {

using namespace kestrova::app;
using kestrova::Expected;
using kestrova::Unexpected;

// Stands in for the real factory and inspects the thread it is called on. A mismatch is returned
// as an error rather than asserted, so the test sees it in the result it gets back.
Expected<AppContext> check_thread_and_create(AssetSet assets) {
  // Linux limits a thread name to 16 bytes with its terminator; "gen-app-context" has 15
  // characters and just fits.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  pthread_attr_t attr;
  // This reads the attributes of the running thread, not the defaults, and what it fills in must
  // be destroyed afterwards.
  pthread_getattr_np(pthread_self(), &attr);
  std::size_t stack = 0;
  pthread_attr_getstacksize(&attr, &stack);
  pthread_attr_destroy(&attr);
  if (std::string(name) != "gen-app-context" || stack != std::size_t{8} * 1024 * 1024)
    return Unexpected("wrong thread: " + std::string(name) + " " + std::to_string(stack));
  return create_context(assets);
}

Expected<AppContext> fail_to_create(AssetSet) { return Unexpected(std::string("version string does not parse")); }

// An exception that leaves a thread's start function ends the process, so it has to be caught on
// that thread and handed back as an error.
Expected<AppContext> throw_while_creating(AssetSet) { throw std::runtime_error("out of memory"); }

TEST(Startup, BuildsTheContextOnItsOwnThread) {
  auto created = create_context_on_thread(fixture_assets(), &check_thread_and_create);
  ASSERT_TRUE(created) << created.error();
}

TEST(Startup, ReportsAFailedCreationWithoutThrowing) {
  const struct {
    ContextFactory create;
    const char* fault;
  } cases[] = {{&fail_to_create, "version string does not parse"}, {&throw_while_creating, "out of memory"}};
  for (const auto& c : cases) {
    auto created = create_context_on_thread(fixture_assets(), c.create);
    ASSERT_FALSE(created) << c.fault;
    // A returned error and a thrown exception come back in the same wrapping, with only the middle
    // part differing.
    EXPECT_EQ(created.error(), std::string("thread 'gen-app-context' ended abnormally: ") + c.fault +
                                   "\nthe generated application context panicked during creation");
  }
}

}  // namespace

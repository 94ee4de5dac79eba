/*
 * Checks the theme rules with tables of inputs and expected results: how the chosen theme and the
 * desktop's preference decide the dark look, how a stored text becomes a theme, and how desktop
 * settings become schemes. The tests share no state, so each can run alone.
 */
#include "common/theme.hpp"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(Theme, ChoiceAgainstTheDesktopsPreference) {
  struct Case {
    Theme theme;
    DesktopScheme desktop;
    bool dark;
  };
  const Case cases[] = {
      {Theme::light, DesktopScheme::light, false},    {Theme::light, DesktopScheme::dark, false},
      {Theme::light, DesktopScheme::unknown, false},  {Theme::dark, DesktopScheme::light, true},
      {Theme::dark, DesktopScheme::dark, true},       {Theme::dark, DesktopScheme::unknown, true},
      {Theme::system, DesktopScheme::light, false},   {Theme::system, DesktopScheme::dark, true},
      {Theme::system, DesktopScheme::unknown, false},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the streamed names, such as "system on
  // unknown", tell which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(shows_dark(c.theme, c.desktop), c.dark) << theme_name(c.theme) << " on " << scheme_name(c.desktop);
}

TEST(Theme, StoredValueValidInvalidOrMissing) {
  struct Case {
    std::optional<std::string_view> stored;
    Theme theme;
  };
  const Case cases[] = {
      {"light", Theme::light}, {"dark", Theme::dark},   {"system", Theme::system}, {std::nullopt, Theme::system},
      {"", Theme::system},     {"Dark", Theme::system}, {"sepia", Theme::system},  {"dark ", Theme::system},
  };
  for (const auto& c : cases) EXPECT_EQ(stored_theme_or_default(c.stored), c.theme) << c.stored.value_or("(none)");
  // Naming and parsing must stay inverse, or a theme written by name would come back as another
  // one or as none.
  for (const auto theme : {Theme::light, Theme::dark, Theme::system}) EXPECT_EQ(theme_named(theme_name(theme)), theme);
}

TEST(Theme, DesktopSettingsReadAsSchemes) {
  EXPECT_EQ(scheme_from_portal(0), DesktopScheme::light);
  EXPECT_EQ(scheme_from_portal(1), DesktopScheme::dark);
  EXPECT_EQ(scheme_from_portal(2), DesktopScheme::light);
  EXPECT_EQ(scheme_from_portal(7), DesktopScheme::unknown);
  EXPECT_EQ(scheme_from_gnome("prefer-dark"), DesktopScheme::dark);
  EXPECT_EQ(scheme_from_gnome("prefer-light"), DesktopScheme::light);
  EXPECT_EQ(scheme_from_gnome("default"), DesktopScheme::light);
  // "dark" is a theme name but not a GNOME value; the two vocabularies stay apart.
  EXPECT_EQ(scheme_from_gnome("dark"), DesktopScheme::unknown);
}

}  // namespace
}  // namespace kestrova

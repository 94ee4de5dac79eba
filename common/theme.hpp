#pragma once

// The page's look: the theme a person chose, and the desktop's own light or
// dark preference, which the choice "follow the desktop" takes.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrova {

enum class Theme { light, dark, system };

// What the desktop prefers; unknown when nothing on it says.
enum class DesktopScheme { unknown, light, dark };

// "light", "dark", "system"; none for any other text.
std::optional<Theme> theme_named(std::string_view name);
std::string_view theme_name(Theme theme);

// The choice as settings.json keeps it: a missing or unknown value is the
// default, following the desktop.
Theme stored_theme_or_default(const std::optional<std::string_view>& stored);

// "light", "dark", "unknown".
std::string_view scheme_name(DesktopScheme scheme);

// The freedesktop appearance setting "color-scheme" of the settings portal:
// 1 prefers dark, 2 prefers light, 0 (no preference) the app's default look.
DesktopScheme scheme_from_portal(std::uint32_t value);

// GNOME's org.gnome.desktop.interface "color-scheme": "prefer-dark",
// "prefer-light", "default".
DesktopScheme scheme_from_gnome(std::string_view value);

// Whether the page and the native parts show the dark look.
bool shows_dark(Theme theme, DesktopScheme desktop);

}  // namespace kestrova

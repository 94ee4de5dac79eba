/*
 * Maps stored texts and desktop settings to themes and schemes, names them, and combines the two
 * into one dark-or-light answer. The functions keep no state and compare text exactly, case and
 * spaces included; unrecognised input gives no theme, the system theme or the unknown scheme
 * rather than an error.
 */
#include "common/theme.hpp"

namespace kestrova {

std::optional<Theme> theme_named(std::string_view name) {
  if (name == "light") return Theme::light;
  if (name == "dark") return Theme::dark;
  if (name == "system") return Theme::system;
  return std::nullopt;
}

std::string_view theme_name(Theme theme) {
  switch (theme) {
    case Theme::light:
      return "light";
    case Theme::dark:
      return "dark";
    case Theme::system:
      break;
  }
  return "system";
}

Theme stored_theme_or_default(const std::optional<std::string_view>& stored) {
  if (!stored) return Theme::system;
  return theme_named(*stored).value_or(Theme::system);
}

std::string_view scheme_name(DesktopScheme scheme) {
  switch (scheme) {
    case DesktopScheme::light:
      return "light";
    case DesktopScheme::dark:
      return "dark";
    case DesktopScheme::unknown:
      break;
  }
  return "unknown";
}

DesktopScheme scheme_from_portal(std::uint32_t value) {
  if (value == 1) return DesktopScheme::dark;
  if (value == 0 || value == 2) return DesktopScheme::light;
  return DesktopScheme::unknown;
}

DesktopScheme scheme_from_gnome(std::string_view value) {
  if (value == "prefer-dark") return DesktopScheme::dark;
  if (value == "prefer-light" || value == "default") return DesktopScheme::light;
  return DesktopScheme::unknown;
}

bool shows_dark(Theme theme, DesktopScheme desktop) {
  // An unknown desktop counts as light: system with unknown gives false. An explicit light or dark
  // ignores the desktop.
  return theme == Theme::dark || (theme == Theme::system && desktop == DesktopScheme::dark);
}

}  // namespace kestrova

/*
 * Joins the stored theme to the running app: reading falls back to the system theme, and saving
 * writes the file first and then calls the one installed listener.
 */
#include "client/theme_setting.hpp"

#include <utility>

#include "client/settings.hpp"
#include "client/settings_file.hpp"

namespace kestrova::client {

namespace {

// Written once before any command runs, read by the commands after.
std::function<void(Theme)>& theme_listener() {
  static std::function<void(Theme)> listener;
  return listener;
}

}  // namespace

Theme stored_theme() {
  const auto path = settings_file_path();
  if (path.empty()) return Theme::system;
  const auto values = read_settings_file(path);
  if (!values || !values->theme) return Theme::system;
  return stored_theme_or_default(*values->theme);
}

Expected<void> save_theme(Theme theme) {
  auto saved = update_settings_theme(settings_file_path(), theme_name(theme));
  // An empty std::function throws when called, so a save with no listener installed must pass this
  // by.
  if (const auto& listener = theme_listener()) listener(theme);
  return saved;
}

void install_theme_listener(std::function<void(Theme)> listener) { theme_listener() = std::move(listener); }

}  // namespace kestrova::client

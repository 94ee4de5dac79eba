/*
 * Builds the catalogue of command sets that could be granted, and decides whether a window may
 * call a plugin command. The two parts are independent: the decision reads the permission table
 * alone, so a catalogue entry grants nothing by itself. A denied name is refused before the
 * allowed ones are looked at, and a name in neither map is refused too.
 */
#include "app/permissions.hpp"

namespace kestrova::app {

std::map<std::string, PluginManifest> permission_catalogue() {
  auto plugin = [](std::initializer_list<std::string> commands) {
    PluginManifest manifest;
    for (const auto& command : commands) {
      // "listen" becomes "allow-listen" and "deny-listen", both mapped to {"listen"}, so the
      // prefix alone tells them apart.
      manifest.permissions["allow-" + command] = {command};
      manifest.permissions["deny-" + command] = {command};
    }
    return manifest;
  };
  std::map<std::string, PluginManifest> catalogue = {
      {"core:app", plugin({"version", "name", "identifier", "app-show", "app-hide"})},
      {"core:event", plugin({"listen", "unlisten", "emit", "emit-to"})},
      {"core:image", plugin({"new", "from-bytes", "from-path", "rgba", "size"})},
      {"core:menu", plugin({"new", "append", "popup", "set-as-app-menu", "set-as-window-menu"})},
      {"core:path", plugin({"resolve-directory", "resolve", "normalize", "join", "dirname"})},
      {"core:resources", plugin({"close"})},
      {"core:tray", plugin({"new", "set-icon", "set-menu", "set-tooltip"})},
      {"core:webview", plugin({"create-webview", "webview-position", "set-webview-size", "print"})},
      {"core:window", plugin({"create", "close", "set-title", "set-size", "minimize", "maximize"})},
      {"shell", plugin({"execute", "spawn", "stdin-write", "kill", "open"})},
  };
  catalogue["shell"].default_set = {"allow-open"};
  for (auto& [name, manifest] : catalogue)
    if (name != "shell") manifest.default_set = {"default"};
  PluginManifest core;
  // Runs before "core" joins the map, so the set holds names such as "core:app:default" and never
  // refers to itself.
  for (const auto& [name, manifest] : catalogue)
    if (name != "shell") core.default_set.push_back(name + ":default");
  catalogue.emplace("core", std::move(core));
  return catalogue;
}

bool PermissionAuthority::allows(std::string_view window, std::string_view name) const {
  const std::string key(name);
  if (table_.denied_commands.contains(key)) return false;
  const auto grants = table_.allowed_commands.find(key);
  if (grants == table_.allowed_commands.end()) return false;
  // One matching pattern in a local grant is enough; a grant with no windows matches nothing.
  for (const auto& grant : grants->second)
    for (const auto& pattern : grant.windows)
      if (grant.local && (pattern == "*" || pattern == window)) return true;
  return false;
}

}  // namespace kestrova::app

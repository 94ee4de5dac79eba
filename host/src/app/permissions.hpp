#pragma once

// What the page may call besides the program's own commands: plugin commands
// ("plugin:PLUGIN|COMMAND"), granted per window. In this program nothing is
// granted.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrova::app {

struct Grant {
  bool local = true;
  std::vector<std::string> windows, webviews;
  std::optional<std::string> scope;
};
struct ScopeData {
  std::vector<boost::json::value> allow, deny;
};

// What the page is granted. In this program: nothing.
struct PermissionTable {
  std::map<std::string, std::vector<Grant>> allowed_commands, denied_commands;
  std::map<std::string, ScopeData> command_scopes, global_scopes;
  bool has_app_manifest = false;
};

struct PluginManifest {
  std::vector<std::string> default_set;
  std::map<std::string, std::vector<std::string>> permissions;  // allow-*/deny-* -> commands
};

// The table plus the catalogue of everything that could be granted. Built
// once at start-up and never changed, so any thread may ask it.
class PermissionAuthority {
 public:
  PermissionAuthority(PermissionTable table, std::map<std::string, PluginManifest> catalogue)
      : table_(std::move(table)), catalogue_(std::move(catalogue)) {}

  // Whether window `window` may call the plugin command `name`
  // ("plugin:PLUGIN|COMMAND") from the local page.
  bool allows(std::string_view window, std::string_view name) const;
  const std::map<std::string, PluginManifest>& catalogue() const { return catalogue_; }

 private:
  PermissionTable table_;
  std::map<std::string, PluginManifest> catalogue_;
};

// Every plugin and core command set that could be granted, with its
// permission names; what the shell plugin grants by default is "allow-open".
std::map<std::string, PluginManifest> permission_catalogue();

}  // namespace kestrova::app

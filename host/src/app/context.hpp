#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "app/assets.hpp"
#include "app/permissions.hpp"
#include "common/expected.hpp"

namespace kestrova::app {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
  // Strict MAJOR.MINOR.PATCH[-pre][+build]; nothing when it does not parse.
  static std::optional<SemanticVersion> parse(std::string_view text);
};

struct WindowSettings {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = "Kestrova Studio";
  double width = 1400, height = 900;
  std::optional<std::pair<double, double>> position;  // none: the window system centres it
  bool center = false;
  std::optional<std::pair<double, double>> min_size, max_size;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool visible = true, focus = true, focusable = true;
  bool decorations = true, shadow = true, transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false;
  bool accept_first_mouse = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
  bool link_previews = true;
  bool javascript_enabled = true;
  std::optional<bool> devtools;  // unset: on in debug builds only
};

struct SecuritySettings {
  std::optional<std::string> csp, dev_csp;     // none
  std::map<std::string, std::string> headers;  // none
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  std::vector<std::string> capabilities;
  bool private_platform_api = false;
  bool global_scripting_interface = true;
};

struct HostConfig {
  std::string product_name = "Kestrova Studio";
  std::string version = "0.1.0";
  std::string identifier = "com.kestrova.studio";
  std::vector<WindowSettings> windows;
  std::string dev_url;  // parsed from a constant when the context is built
  std::string frontend_dist = "../dist";
  SecuritySettings security;
  std::map<std::string, boost::json::value> plugins;  // per-plugin settings: none
  std::vector<std::string> icons;
};

struct PackageDetails {
  std::string name;
  SemanticVersion version;
  std::string authors, description, package_name;
};

struct Icon {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, four bytes a pixel
};

enum class BridgeMode { direct };

struct AppContext {
  HostConfig config;
  AssetSet assets;
  Icon default_window_icon;
  std::optional<Icon> app_icon;
  PackageDetails package;
  BridgeMode bridge_mode = BridgeMode::direct;
  PermissionAuthority permissions;
  std::string core_script, shell_script;  // global page scripts
};

// Assembles the compiled-in configuration around the embedded page. Every
// value is a constant; a constant that fails to parse is the error.
Expected<AppContext> create_context(AssetSet assets);

}  // namespace kestrova::app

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

// What follows is the app's defined configuration, kept as data: the
// window, the identifiers and the security settings the product declares,
// including values that are none today.

struct WindowSettings {
  std::string label = "main";  // the window the permissions are asked about
  std::string title = "Kestrova Studio";
  double width = 1400, height = 900;
  std::optional<std::pair<double, double>> position;  // none: the window system centres it
  bool resizable = true, closable = true, decorations = true;
  bool javascript_enabled = true;
  std::optional<bool> devtools;  // unset: on in debug builds only
};

struct SecuritySettings {
  std::optional<std::string> csp, dev_csp;     // none
  std::map<std::string, std::string> headers;  // none
  std::vector<std::string> capabilities;       // none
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
};

// Assembles the compiled-in configuration around the embedded page. Every
// value is a constant; a constant that fails to parse is the error.
Expected<AppContext> create_context(AssetSet assets);

}  // namespace kestrova::app

#pragma once

#include <string>

#include "common/expected.hpp"

namespace kestrova::client {

// Where the analysis server lives and the key it expects. Read once at start,
// then shared read-only by every command and handed to the page.
struct ServerSettings {
  std::string base_url = "http://127.0.0.1:3002";
  std::string api_key;
};

// Reads KESTROVA_SERVER_URL and KESTROVA_API_KEY over the optional
// $XDG_CONFIG_HOME/kestrova-studio/settings.json (default ~/.config/...).
// The environment wins over the file. A file that exists but cannot be used,
// or a server address that is not a plain http:// URL with a host, yields a
// one-line error text naming where it came from and the fault; the key never
// appears in it.
Expected<ServerSettings> load_server_settings();

// The settings of this process, installed once at start-up before any
// command can run.
void install_server_settings(ServerSettings settings);
const ServerSettings& server_settings();

}  // namespace kestrova::client

#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/proxy_access.hpp"
#include "common/expected.hpp"
#include "common/trusted_certificate.hpp"

namespace kestrova::client {

inline constexpr const char* default_server_url = "http://127.0.0.1:3002";

// The longest one exchange with the server may take, from connecting to the
// last byte of the answer. A smart search runs a language model on the
// server, which on a slow machine takes far longer than a list.
inline constexpr std::chrono::seconds default_list_timeout{30};
inline constexpr std::chrono::seconds default_search_timeout{120};

// Trusted certificates by trust_key() of their address: "host:port".
using TrustedCertificates = std::map<std::string, TrustedCertificate>;

// Where the analysis server lives and the key it expects.
struct ServerSettings {
  std::string base_url = default_server_url;
  std::string api_key;
  TrustedCertificates trusted_certificates{};
  std::chrono::milliseconds list_timeout = default_list_timeout;
  std::chrono::milliseconds search_timeout = default_search_timeout;
  // What a proxy in front of the server asks for; from the keyring.
  ProxyAccess proxy{};
};

// Where the key in use came from. `memory`: typed into the app while no
// keyring was available, kept for this run only.
enum class KeySource { none, environment, keyring, file, memory };

// The settings in use and where they came from.
struct Connection {
  ServerSettings settings;
  bool url_from_env = false;  // KESTROVA_SERVER_URL: the app may not change it
  bool key_from_env = false;  // KESTROVA_API_KEY: likewise
  KeySource key_source = KeySource::none;
  bool keyring_available = false;
  bool file_key = false;  // settings.json holds an "api_key"
  // ...and other users of the machine can read the file.
  bool file_key_readable = false;
};

// What settings.json and the environment say: KESTROVA_SERVER_URL and
// KESTROVA_API_KEY over the optional $XDG_CONFIG_HOME/kestrova-studio/
// settings.json (default ~/.config/...), KESTROVA_REQUEST_TIMEOUT (seconds)
// over both time limits. The keyring is not asked here. A file that exists
// but cannot be used, a settings folder others could change, or a server
// address the connection form would refuse yields a one-line error text
// naming where it came from and the fault (the form's own words for an
// address); the key never appears in it. The certificates a person trusted come
// from the file only.
Expected<Connection> read_settings_sources();

// The same, values only.
Expected<ServerSettings> load_server_settings();

// The settings file's path; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string settings_file_path();

// The settings every later command call uses. Each call takes one snapshot
// and keeps it to its end; installing new settings never changes a snapshot
// in use, so calls already running finish with the settings they began with.
// A replaced snapshot goes, its key wiped, when the last call holding it
// lets it go.
void install_connection(Connection connection);
std::shared_ptr<const Connection> current_connection();

// Applies `change` to the connection installed at this moment and installs
// the result, in one step, so that changes made at the same time (a save
// that waited on the network, a certificate trusted meanwhile) all hold.
// `change` runs under the installer's lock: it must not wait for anything.
// Returns the snapshot installed.
std::shared_ptr<const Connection> change_connection(const std::function<void(Connection&)>& change);
std::shared_ptr<const ServerSettings> server_settings();

// Installs `settings` with no record of where they came from (tests, tools).
void install_server_settings(ServerSettings settings);

}  // namespace kestrova::client

#pragma once

// Connecting from the app: the settings in use as the page shows them,
// checking an address and key with one real request, and saving them: the
// address to settings.json, the key to the keyring (or, without one, to
// memory for this run). Never a key into a file.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "client/settings.hpp"
#include "common/expected.hpp"
#include "common/key_store.hpp"

namespace kestrova::client {

// The longest a check of the address and key may take.
inline constexpr std::chrono::seconds check_timeout{10};

// Keys longer than this are refused on the form: real ones have 58 characters.
inline constexpr std::size_t max_key_bytes = 4096;

// The settings to start with: settings.json and the environment, then the
// keyring for the key unless the environment sets it. A keyring that cannot
// be asked is noted as unavailable, not an error; the key then comes from the
// file when it holds one.
Expected<Connection> load_connection(KeyStore& keys);

// The keyring the operations below use; set once at start-up, before any
// command runs.
void install_key_store(std::shared_ptr<KeyStore> keys);

// The page's view of `connection`, as a JSON object: server_url, api_key,
// server_url_from_env, api_key_from_env, key_store ("environment",
// "keyring", "file", "memory" or "none"), keyring_available, file_key.
std::string describe_connection(const Connection& connection);

// What stopped a connection command, named for the page.
enum class Problem {
  invalid_url,    // "invalid-url": the address typed cannot be used
  invalid_key,    // "invalid-key": the key typed cannot be used
  unreachable,    // "unreachable": nothing answers at the address
  not_server,     // "not-server": something answers, but not an analysis server
  key_refused,    // "key-refused": the server refused the key
  timeout,        // "timeout": the server did not answer in time
  server_error,   // "server-error": the server failed
  keyring,        // "keyring": the keyring did not take the key
  settings_file,  // "settings-file": settings.json could not be written
};

// A problem and its message: one line that never holds the key.
struct ConnectionProblem {
  Problem problem;
  std::string message;
};

// How a connection command ended: fine, with the connection now in use when
// the command changed it, or its problem.
using ConnectionOutcome = Expected<std::optional<Connection>, ConnectionProblem>;

// The outcome as the page reads it: {"ok":true}, {"ok":true,"connection":{...}}
// (as describe_connection writes it) or {"ok":false,"problem":...,"message":...}.
std::string outcome_json(const ConnectionOutcome& outcome);

// One request with the settings in use.
boost::asio::awaitable<ConnectionOutcome> check_connection();

// Checks `server_url` and `api_key` with one request, then saves and installs
// them for every later call. A value set by the environment stays: the given
// one is ignored. On any failure nothing is changed.
boost::asio::awaitable<ConnectionOutcome> save_connection(std::string server_url, std::string api_key);

// Moves the key settings.json holds into the keyring and takes it out of the
// file.
ConnectionOutcome move_key_to_keyring();

// What is wrong with an address or key typed on the form, or nothing.
std::optional<std::string> server_url_fault(std::string_view text);
std::optional<std::string> api_key_fault(std::string_view key);

}  // namespace kestrova::client

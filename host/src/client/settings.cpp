#include "client/settings.hpp"

#include <atomic>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "client/server_url.hpp"
#include "client/settings_file.hpp"
#include "common/environment.hpp"

namespace kestrova::client {
namespace {

std::string strip_trailing_slash(std::string url) {
  if (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// KESTROVA_REQUEST_TIMEOUT: whole seconds, 1 to 3600.
Expected<std::optional<std::chrono::seconds>> timeout_from_environment() {
  auto text = environment_value("KESTROVA_REQUEST_TIMEOUT");
  if (!text) return std::optional<std::chrono::seconds>();
  unsigned seconds = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), seconds);
  if (ec != std::errc() || end != text->data() + text->size() || seconds < 1 || seconds > 3600)
    return Unexpected(std::string("KESTROVA_REQUEST_TIMEOUT is not a whole number of seconds from 1 to 3600"));
  return std::optional<std::chrono::seconds>(seconds);
}

// The snapshot every command call starts from: a pointer, read with one
// atomic load and never written through. Every snapshot ever installed lives
// as long as the process, so a call can keep its own without counting
// references: settings are installed at start-up and when a person saves
// them, a handful of times a run. (libstdc++'s atomic<shared_ptr> would do
// the counting, but ThreadSanitizer cannot see through its lock bit.)
const Connection defaults;
std::atomic<const Connection*> installed{&defaults};
// Only installers take it, never a reading call.
std::mutex installing;
std::vector<std::unique_ptr<const Connection>> kept;

}  // namespace

std::string pinned_certificate(const ServerSettings& settings) {
  const auto address = parse_server_url(settings.base_url);
  if (!address || !address->tls) return {};
  const auto found = settings.trusted_certificates.find(trust_key(*address));
  return found == settings.trusted_certificates.end() ? std::string() : found->second.sha256;
}

std::string settings_file_path() {
  if (auto xdg = environment_value("XDG_CONFIG_HOME")) return *xdg + "/kestrova-studio/settings.json";
  if (auto home = environment_value("HOME")) return *home + "/.config/kestrova-studio/settings.json";
  return {};
}

Expected<Connection> read_settings_sources() {
  Connection connection;
  ServerSettings& settings = connection.settings;
  // A directory at the path fails to read like any unreadable file.
  if (auto path = settings_file_path(); !path.empty()) {
    auto file = read_settings_file(path);
    if (!file) return Unexpected(std::move(file).error());
    if (file->server_url) {
      if (!parse_server_url(*file->server_url))
        return Unexpected("settings file " + path + ": member \"" + file->url_member + "\" " + std::string(url_fault));
      settings.base_url = *file->server_url;
    }
    settings.trusted_certificates = std::move(file->trusted_certificates);
    if (file->api_key) {
      connection.file_key = true;
      settings.api_key = *file->api_key;
      if (!settings.api_key.empty()) connection.key_source = KeySource::file;
    }
  }
  if (auto url = environment_value("KESTROVA_SERVER_URL")) {
    if (!parse_server_url(*url)) return Unexpected("KESTROVA_SERVER_URL " + std::string(url_fault));
    settings.base_url = *url;
    connection.url_from_env = true;
  }
  if (auto key = environment_value("KESTROVA_API_KEY")) {
    settings.api_key = *key;
    connection.key_from_env = true;
    connection.key_source = KeySource::environment;
  }
  auto timeout = timeout_from_environment();
  if (!timeout) return Unexpected(std::move(timeout).error());
  if (*timeout) settings.list_timeout = settings.search_timeout = **timeout;
  settings.base_url = strip_trailing_slash(std::move(settings.base_url));
  return connection;
}

Expected<ServerSettings> load_server_settings() {
  auto sources = read_settings_sources();
  if (!sources) return Unexpected(std::move(sources).error());
  return std::move(sources->settings);
}

void install_connection(Connection connection) {
  auto snapshot = std::make_unique<const Connection>(std::move(connection));
  const Connection* current = snapshot.get();
  const std::lock_guard lock(installing);
  kept.push_back(std::move(snapshot));
  installed.store(current, std::memory_order_release);
}

// Owned by no one but `kept`: the shared_ptr only carries the pointer.
std::shared_ptr<const Connection> current_connection() {
  return {std::shared_ptr<const void>(), installed.load(std::memory_order_acquire)};
}

std::shared_ptr<const ServerSettings> server_settings() {
  auto connection = current_connection();
  const ServerSettings* settings = &connection->settings;
  return {std::move(connection), settings};
}

void install_server_settings(ServerSettings settings) {
  Connection connection;
  connection.settings = std::move(settings);
  install_connection(std::move(connection));
}

}  // namespace kestrova::client

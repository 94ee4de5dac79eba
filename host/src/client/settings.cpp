#include "client/settings.hpp"

#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "client/connection_validation.hpp"
#include "client/key_redaction.hpp"
#include "client/settings_file.hpp"
#include "common/environment.hpp"
#include "common/server_address.hpp"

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

// The snapshot every command call starts from, under a lock held only to
// copy or swap the pointer. A snapshot lives while a call holds it; the last
// one to let it go wipes its key, so a replaced key does not linger in
// memory. (libstdc++'s atomic<shared_ptr> would do without the lock, but
// ThreadSanitizer cannot see through its lock bit.)
struct WipedConnection final : Connection {
  explicit WipedConnection(Connection connection) : Connection(std::move(connection)) {}
  WipedConnection(const WipedConnection&) = delete;
  WipedConnection& operator=(const WipedConnection&) = delete;
  ~WipedConnection() {
    wipe_text(settings.api_key);
    wipe_text(settings.proxy.password);
    for (auto& header : settings.proxy.headers) wipe_text(header.value);
  }
};

std::shared_ptr<const Connection> snapshot_of(Connection connection) {
  return std::make_shared<const WipedConnection>(std::move(connection));
}

struct Installed {
  std::mutex mutex;
  std::shared_ptr<const Connection> snapshot = snapshot_of(Connection{});
};

// Never destroyed: a call may still read it while the process ends.
Installed& installed() {
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): left to the process's end on purpose.
  static auto* const state = new Installed;
  return *state;
}

}  // namespace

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
      if (auto fault = server_url_fault(*file->server_url))
        return Unexpected("settings file " + path + ": member \"" + file->url_member + "\": " + *fault);
      settings.base_url = *file->server_url;
    }
    settings.trusted_certificates = std::move(file->trusted_certificates);
    if (file->api_key) {
      connection.file_key = true;
      connection.file_key_readable = file->readable_by_others;
      settings.api_key = *file->api_key;
      if (!settings.api_key.empty()) connection.key_source = KeySource::file;
    }
  }
  if (auto url = environment_value("KESTROVA_SERVER_URL")) {
    if (auto fault = server_url_fault(*url)) return Unexpected("KESTROVA_SERVER_URL: " + *fault);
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
  auto next = snapshot_of(std::move(connection));
  auto& state = installed();
  {
    const std::lock_guard lock(state.mutex);
    state.snapshot.swap(next);
  }
  // `next` now holds the replaced snapshot; it goes (and wipes its key) here
  // unless a call still holds it.
}

std::shared_ptr<const Connection> change_connection(const std::function<void(Connection&)>& change) {
  auto& state = installed();
  // Declared before the lock, so the replaced snapshot goes (and wipes its
  // key) only once the lock is let go.
  std::shared_ptr<const Connection> replaced;
  const std::lock_guard lock(state.mutex);
  Connection next = *state.snapshot;
  change(next);
  replaced = std::exchange(state.snapshot, snapshot_of(std::move(next)));
  return state.snapshot;
}

std::shared_ptr<const Connection> current_connection() {
  auto& state = installed();
  const std::lock_guard lock(state.mutex);
  return state.snapshot;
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

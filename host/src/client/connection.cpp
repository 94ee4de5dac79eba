#include "client/connection.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include "client/commands.hpp"
#include "client/request.hpp"
#include "client/server_url.hpp"
#include "client/settings_file.hpp"

namespace kestrova::client {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;

std::atomic<std::shared_ptr<KeyStore>> key_store{std::make_shared<NoKeyStore>()};

const char* key_source_name(KeySource source) {
  switch (source) {
    case KeySource::environment:
      return "environment";
    case KeySource::keyring:
      return "keyring";
    case KeySource::file:
      return "file";
    case KeySource::memory:
      return "memory";
    case KeySource::none:
      break;
  }
  return "none";
}

json::object connection_object(const Connection& connection) {
  return {
      {"server_url", connection.settings.base_url},
      {"api_key", connection.settings.api_key},
      {"server_url_from_env", connection.url_from_env},
      {"api_key_from_env", connection.key_from_env},
      {"key_store", key_source_name(connection.key_source)},
      {"keyring_available", connection.keyring_available},
      // Only a key in use is worth moving: one the keyring or the
      // environment overrides is not the user's key any more.
      {"file_key", connection.file_key && connection.key_source == KeySource::file},
  };
}

const char* problem_name(Problem problem) {
  switch (problem) {
    case Problem::invalid_url:
      return "invalid-url";
    case Problem::invalid_key:
      return "invalid-key";
    case Problem::unreachable:
      return "unreachable";
    case Problem::not_server:
      return "not-server";
    case Problem::key_refused:
      return "key-refused";
    case Problem::timeout:
      return "timeout";
    case Problem::server_error:
      return "server-error";
    case Problem::keyring:
      return "keyring";
    case Problem::settings_file:
      break;
  }
  return "settings-file";
}

Unexpected<ConnectionProblem> problem(Problem problem, std::string message) {
  return Unexpected(ConnectionProblem{problem, std::move(message)});
}

ConnectionOutcome succeeded(const Connection& connection) { return std::optional<Connection>(connection); }

// What a failed check says, in words for the connection screen.
Unexpected<ConnectionProblem> diagnosis(const FetchError& error, const ServerAddress& address) {
  const std::string& where = address.host_and_port;
  switch (error.kind) {
    case FailureKind::unknown_host:
      return problem(Problem::unreachable,
                     "Nothing answers at " + where + ": the name " + address.host + " was not found");
    case FailureKind::unreachable:
      return problem(Problem::unreachable, "Nothing answers at " + where + " (" + error.detail + ")");
    case FailureKind::timeout:
      return problem(Problem::timeout, "The server at " + where + " did not answer within " + error.detail);
    case FailureKind::refused_key:
      return problem(Problem::key_refused, "The server refused the key: " + error.detail);
    case FailureKind::server_error:
      return problem(Problem::server_error, "The server at " + where + " failed: " + error.detail);
    case FailureKind::no_answer:
      return problem(Problem::not_server,
                     "Something answered at " + where + ", but it is not an analysis server: it gave no HTTP answer");
    case FailureKind::bad_answer:
      return problem(Problem::not_server,
                     "Something answered at " + where + ", but it is not an analysis server: " + error.detail);
    case FailureKind::bad_url:
      break;
  }
  return problem(Problem::invalid_url, error.text);
}

// One small request to the server `settings` name, with the key they hold.
asio::awaitable<Expected<void, ConnectionProblem>> check(const ServerSettings& settings) {
  const auto address = parse_http_url(settings.base_url);
  if (!address) co_return problem(Problem::invalid_url, "The server address " + address.error());
  const auto limit = std::min<std::chrono::milliseconds>(check_timeout, settings.list_timeout);
  auto answered = co_await probe_server(settings, limit);
  if (!answered) co_return diagnosis(answered.error(), *address);
  co_return Expected<void, ConnectionProblem>{};
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::optional<std::string> server_url_fault(std::string_view text) {
  const std::string example = " (for example http://127.0.0.1:3002)";
  if (text.empty()) return "Enter the server's address" + example + ".";
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || is_control(c); }))
    return std::string("The address must not contain spaces.");
  if (text.starts_with("https://") || text.starts_with("HTTPS://"))
    return "Only plain http:// addresses are supported" + example + ".";
  if (text.find("://") == std::string_view::npos) return "The address needs its scheme: http://" + example + ".";
  const auto address = parse_http_url(text);
  if (!address) {
    const auto authority = text.substr(text.find("://") + 3);
    if (authority.find(':') != std::string_view::npos) return std::string("The port must be a number from 0 to 65535.");
    return "Write the address as http://host or http://host:port" + example + ".";
  }
  if (address->has_path) return "Write only http://host:port, with no path" + example + ".";
  return std::nullopt;
}

std::optional<std::string> api_key_fault(std::string_view key) {
  if (key.empty()) return std::string("Enter the server's API key.");
  if (key.size() > max_key_bytes) return std::string("The key is longer than 4 KB.");
  if (std::any_of(key.begin(), key.end(), [](unsigned char c) { return is_control(c); }))
    return std::string("The key holds a control character.");
  return std::nullopt;
}

Expected<Connection> load_connection(KeyStore& keys) {
  auto read = read_settings_sources();
  if (!read) return read;
  Connection connection = std::move(read).value();
  if (connection.key_from_env) {
    connection.keyring_available = keys.available();
    return connection;
  }
  auto kept = keys.available() ? keys.load(connection.settings.base_url)
                               : Expected<std::optional<std::string>>(Unexpected(std::string("no keyring")));
  connection.keyring_available = static_cast<bool>(kept);
  if (kept && *kept && !(*kept)->empty()) {
    connection.settings.api_key = **kept;
    connection.key_source = KeySource::keyring;
  }
  return connection;
}

void install_key_store(std::shared_ptr<KeyStore> keys) { key_store.store(std::move(keys)); }

std::string describe_connection(const Connection& connection) { return json::serialize(connection_object(connection)); }

std::string outcome_json(const ConnectionOutcome& outcome) {
  if (!outcome)
    return json::serialize(json::object{
        {"ok", false}, {"problem", problem_name(outcome.error().problem)}, {"message", outcome.error().message}});
  if (!*outcome) return json::serialize(json::object{{"ok", true}});
  return json::serialize(json::object{{"ok", true}, {"connection", connection_object(**outcome)}});
}

asio::awaitable<ConnectionOutcome> check_connection() {
  const auto connection = current_connection();
  auto checked = co_await check(connection->settings);
  if (!checked) co_return Unexpected(std::move(checked).error());
  co_return ConnectionOutcome{};
}

asio::awaitable<ConnectionOutcome> save_connection(std::string server_url, std::string api_key) {
  const auto current = current_connection();
  Connection next = *current;
  ServerSettings& settings = next.settings;
  if (!current->url_from_env) {
    if (auto fault = server_url_fault(server_url)) co_return problem(Problem::invalid_url, *fault);
    if (server_url.back() == '/') server_url.pop_back();
    settings.base_url = std::move(server_url);
  }
  if (!current->key_from_env) {
    if (auto fault = api_key_fault(api_key)) co_return problem(Problem::invalid_key, *fault);
    settings.api_key = std::move(api_key);
  }

  // Nothing is kept before the server has taken the address and key.
  auto checked = co_await check(settings);
  if (!checked) co_return Unexpected(std::move(checked).error());

  auto keys = key_store.load();
  bool remove_file_key = false;
  if (!current->key_from_env) {
    next.keyring_available = keys->available();
    if (next.keyring_available) {
      if (auto saved = keys->save(settings.base_url, settings.api_key); !saved)
        co_return problem(Problem::keyring,
                          "The keyring did not take the key (" + saved.error() + "); the old settings are kept.");
      next.key_source = KeySource::keyring;
      // The key now lives in the keyring; an older one in the file would
      // only confuse.
      remove_file_key = current->file_key;
    } else {
      next.key_source = KeySource::memory;
    }
  }
  const bool new_url = !current->url_from_env && settings.base_url != current->settings.base_url;
  if (new_url || remove_file_key) {
    SettingsFileChange change;
    if (new_url) change.server_url = settings.base_url;
    change.remove_api_key = remove_file_key;
    if (auto written = update_settings_file(settings_file_path(), change); !written)
      co_return problem(Problem::settings_file, "The settings were not saved: " + written.error());
    if (remove_file_key) next.file_key = false;
  }
  install_connection(next);
  co_return succeeded(next);
}

ConnectionOutcome move_key_to_keyring() {
  const auto current = current_connection();
  if (!current->file_key || current->key_source != KeySource::file)
    return problem(Problem::settings_file, "The settings file holds no key in use to move.");
  auto keys = key_store.load();
  if (!keys->available()) return problem(Problem::keyring, "No keyring is available to take the key.");
  if (auto saved = keys->save(current->settings.base_url, current->settings.api_key); !saved)
    return problem(Problem::keyring, "The keyring did not take the key (" + saved.error() + "); nothing was changed.");
  SettingsFileChange change;
  change.remove_api_key = true;
  if (auto written = update_settings_file(settings_file_path(), change); !written)
    return problem(Problem::settings_file,
                   "The key is in the keyring, but it is still in the settings file: " + written.error());
  Connection next = *current;
  next.file_key = false;
  next.key_source = KeySource::keyring;
  next.keyring_available = true;
  install_connection(next);
  return succeeded(next);
}

}  // namespace kestrova::client

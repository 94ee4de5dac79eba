#include "client/connection.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "client/commands.hpp"
#include "client/key_redaction.hpp"
#include "client/request.hpp"
#include "client/settings_file.hpp"
#include "common/server_address.hpp"
#include "common/translation.hpp"

namespace kestrova::client {
namespace {

namespace asio = boost::asio;

std::atomic<std::shared_ptr<KeyStore>> key_store{std::make_shared<NoKeyStore>()};

Unexpected<ConnectionProblem> problem(FailureKind kind, std::string message) {
  return Unexpected(ConnectionProblem{kind, std::move(message)});
}

ConnectionOutcome succeeded(const Connection& connection) { return std::optional<Connection>(connection); }

// The certificates checks were refused, by address: only a certificate a
// server really presented can be trusted, whatever the page asks for.
std::mutex seen_mutex;
std::map<std::string, TrustedCertificate> seen_certificates;

// Passes `problem` on, remembering the certificate it was refused for.
ConnectionProblem remember_refused(ConnectionProblem problem) {
  if (!problem.certificate) return problem;
  const std::lock_guard lock(seen_mutex);
  seen_certificates[problem.trust_key] = TrustedCertificate{problem.certificate->sha256, problem.certificate->pem};
  return problem;
}

TrustListener trust_listener;

void notify_trust(const std::string& address, const std::optional<TrustedCertificate>& certificate) {
  if (trust_listener) trust_listener(address, certificate);
}

std::optional<TrustedCertificate> refused_certificate(const std::string& address, std::string_view sha256) {
  const std::lock_guard lock(seen_mutex);
  const auto found = seen_certificates.find(address);
  if (found == seen_certificates.end() || found->second.sha256 != sha256) return std::nullopt;
  return found->second;
}

// Why the proxy's login and headers may not go to the address `settings`
// name: plain http off this machine, unless the person chose so.
std::optional<std::string> proxy_in_the_clear(const ServerSettings& settings, bool accepted) {
  if (settings.proxy.empty() || accepted) return std::nullopt;
  const auto address = parse_server_url(settings.base_url);
  if (!address || address->tls || is_loopback_host(address->host)) return std::nullopt;
  return std::string(
      tr("The proxy's login and headers would cross the network unencrypted: use https://, or choose Connect anyway."));
}

// One small request to the server `settings` name, with the key they hold.
asio::awaitable<Expected<void, ConnectionProblem>> check(const ServerSettings& settings) {
  const auto address = parse_server_url(settings.base_url);
  // parse_server_url has one fault, worded here whole for the catalogue.
  if (!address)
    co_return problem(FailureKind::bad_url, tr("The server address is not an http:// or https:// URL with a host"));
  const auto limit = std::min<std::chrono::milliseconds>(check_timeout, settings.list_timeout);
  auto answered = co_await probe_server(settings, limit);
  if (!answered) co_return Unexpected(remember_refused(diagnosis(answered.error(), *address)));
  co_return Expected<void, ConnectionProblem>{};
}

}  // namespace

namespace {

ProxyAccessListener proxy_access_listener;

// The proxy's login and headers kept for `server_url`, or none.
ProxyAccess kept_proxy_access(KeyStore& keys, const std::string& server_url) {
  if (!keys.available()) return {};
  auto kept = keys.load_proxy_access(server_url);
  if (!kept || !*kept) return {};
  return read_proxy_access_secret(**kept).value_or(ProxyAccess{});
}

}  // namespace

void install_proxy_access_listener(ProxyAccessListener listener) { proxy_access_listener = std::move(listener); }

Expected<Connection> load_connection(KeyStore& keys) {
  auto read = read_settings_sources();
  if (!read) return read;
  Connection connection = std::move(read).value();
  connection.settings.proxy = kept_proxy_access(keys, connection.settings.base_url);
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

void install_trust_listener(TrustListener listener) { trust_listener = std::move(listener); }

asio::awaitable<ConnectionOutcome> check_connection() {
  const auto connection = current_connection();
  auto checked = co_await check(connection->settings);
  if (!checked) co_return Unexpected(std::move(checked).error());
  co_return ConnectionOutcome{};
}

asio::awaitable<ConnectionOutcome> save_connection(std::string server_url, std::string api_key,
                                                   std::optional<ProxyAccessEdit> proxy, bool clear_text_accepted) {
  const auto current = current_connection();
  ServerSettings settings = current->settings;  // what the check tries
  if (!current->url_from_env) {
    if (auto fault = server_url_fault(server_url)) co_return problem(FailureKind::bad_url, *fault);
    if (server_url.back() == '/') server_url.pop_back();
    settings.base_url = std::move(server_url);
  }
  if (!current->key_from_env) {
    if (auto fault = api_key_fault(api_key)) co_return problem(FailureKind::invalid_key, *fault);
    settings.api_key = std::move(api_key);
  }

  // A proxy's login and headers belong to the server they were given for: a
  // save that moves to another address takes along only what the form
  // typed anew, never a saved secret.
  const bool moving = settings.base_url != current->settings.base_url;
  if (proxy) {
    settings.proxy = apply_edit(moving ? ProxyAccess{} : current->settings.proxy, *proxy);
    if (auto fault = proxy_access_fault(settings.proxy)) co_return problem(FailureKind::invalid_proxy, *fault);
  } else if (moving) {
    settings.proxy = {};
  }
  if (auto fault = proxy_in_the_clear(settings, clear_text_accepted))
    co_return problem(FailureKind::invalid_proxy, *fault);

  // Nothing is kept before the server has taken the address and key.
  auto checked = co_await check(settings);
  if (!checked) co_return Unexpected(std::move(checked).error());

  auto keys = key_store.load();
  bool remove_file_key = false;
  bool keyring_available = current->keyring_available;
  KeySource key_source = current->key_source;
  if (!current->key_from_env) {
    keyring_available = keys->available();
    if (keyring_available) {
      if (auto saved = keys->save(settings.base_url, settings.api_key); !saved)
        co_return problem(FailureKind::keyring,
                          fill(tr("The keyring did not take the key ({detail}); the old settings are kept."),
                               {{"detail", saved.error()}}));
      key_source = KeySource::keyring;
      // The key now lives in the keyring; an older one in the file would
      // only confuse.
      remove_file_key = current->file_key;
    } else {
      key_source = KeySource::memory;
    }
  }
  const bool new_url = !current->url_from_env && settings.base_url != current->settings.base_url;
  const bool proxy_changed = settings.proxy != current->settings.proxy;
  if ((proxy_changed || (new_url && !settings.proxy.empty())) && keys->available()) {
    auto secret = settings.proxy.empty() ? std::string() : proxy_access_secret(settings.proxy);
    auto saved = keys->save_proxy_access(settings.base_url, secret);
    wipe_text(secret);
    if (!saved)
      co_return problem(FailureKind::keyring,
                        fill(tr("The keyring did not take the proxy's login ({detail}); the old settings are kept."),
                             {{"detail", saved.error()}}));
  }
  const bool file_written = new_url || remove_file_key;
  if (file_written) {
    SettingsFileChange change;
    if (new_url) change.server_url = settings.base_url;
    change.remove_api_key = remove_file_key;
    if (auto written = update_settings_file(settings_file_path(), change); !written)
      co_return problem(FailureKind::settings_file,
                        fill(tr("The settings were not saved: {detail}"), {{"detail", written.error()}}));
  }
  // The check waited on the network: what was trusted or forgotten meanwhile
  // is in the installed connection, so the save's own fields go into that.
  const auto installed = change_connection([&](Connection& now) {
    if (!now.url_from_env) now.settings.base_url = settings.base_url;
    if (!now.key_from_env) {
      now.settings.api_key = settings.api_key;
      now.keyring_available = keyring_available;
      now.key_source = key_source;
    }
    if (remove_file_key) now.file_key = false;
    if (file_written) now.file_key_readable = false;  // written anew, private to the user
    now.settings.proxy = settings.proxy;
  });
  if (proxy_access_listener && (proxy_changed || new_url)) proxy_access_listener(settings.base_url, settings.proxy);
  co_return succeeded(*installed);
}

namespace {

// Trusts `certificate` for `address`, or with none forgets the one trusted
// there: first in settings.json, then in the settings every later call uses.
ConnectionOutcome change_trust(const std::string& address, const std::optional<TrustedCertificate>& certificate) {
  SettingsFileChange change;
  if (certificate)
    change.trust.emplace(address, *certificate);
  else
    change.forget = address;
  if (auto written = update_settings_file(settings_file_path(), change); !written)
    return problem(FailureKind::settings_file,
                   fill(tr("The trust was not saved: {detail}"), {{"detail", written.error()}}));
  const auto installed = change_connection([&](Connection& now) {
    now.file_key_readable = false;  // written anew, private to the user
    auto& trusted = now.settings.trusted_certificates;
    if (certificate)
      trusted[address] = *certificate;
    else
      trusted.erase(address);
  });
  notify_trust(address, certificate);
  return succeeded(*installed);
}

}  // namespace

ConnectionOutcome move_key_to_keyring() {
  const auto current = current_connection();
  if (!current->file_key || current->key_source != KeySource::file)
    return problem(FailureKind::settings_file, tr("The settings file holds no key in use to move."));
  auto keys = key_store.load();
  if (!keys->available()) return problem(FailureKind::keyring, tr("No keyring is available to take the key."));
  if (auto saved = keys->save(current->settings.base_url, current->settings.api_key); !saved)
    return problem(FailureKind::keyring, fill(tr("The keyring did not take the key ({detail}); nothing was changed."),
                                              {{"detail", saved.error()}}));
  SettingsFileChange change;
  change.remove_api_key = true;
  if (auto written = update_settings_file(settings_file_path(), change); !written)
    return problem(FailureKind::settings_file,
                   fill(tr("The key is in the keyring, but it is still in the settings file: {detail}"),
                        {{"detail", written.error()}}));
  const auto installed = change_connection([](Connection& now) {
    now.file_key = false;
    now.file_key_readable = false;
    now.key_source = KeySource::keyring;
    now.keyring_available = true;
  });
  return succeeded(*installed);
}

}  // namespace kestrova::client

namespace kestrova::client {

ConnectionOutcome trust_certificate(std::string_view address, std::string_view sha256) {
  const auto certificate = refused_certificate(std::string(address), sha256);
  if (!certificate)
    return problem(FailureKind::untrusted_certificate,
                   fill(tr("No certificate with that fingerprint was presented by {address}; try again."),
                        {{"address", address}}));
  return change_trust(std::string(address), *certificate);
}

ConnectionOutcome forget_certificate(std::string_view address) {
  return change_trust(std::string(address), std::nullopt);
}

}  // namespace kestrova::client

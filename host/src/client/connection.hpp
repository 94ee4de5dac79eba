#pragma once

// Connecting from the app: loading the settings to start with, checking an
// address and key with one real request, and saving them: the address to
// settings.json, the key to the keyring (or, without one, to memory for this
// run). Never a key into a file. What the form accepts is in
// connection_validation, how the answers read in connection_outcome.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "client/connection_outcome.hpp"
#include "client/connection_validation.hpp"
#include "client/settings.hpp"
#include "common/expected.hpp"
#include "common/key_store.hpp"

namespace kestrova::client {

// The longest a check of the address and key may take.
inline constexpr std::chrono::seconds check_timeout{10};

// The settings to start with: settings.json and the environment, then the
// keyring for the key unless the environment sets it. A keyring that cannot
// be asked is noted as unavailable, not an error; the key then comes from the
// file when it holds one.
Expected<Connection> load_connection(KeyStore& keys);

// The keyring the operations below use; set once at start-up, before any
// command runs.
void install_key_store(std::shared_ptr<KeyStore> keys);

// One request with the settings in use.
boost::asio::awaitable<ConnectionOutcome> check_connection();

// Checks `server_url` and `api_key` with one request, then saves and installs
// them for every later call. A value set by the environment stays: the given
// one is ignored. On any failure nothing is changed. With `proxy`, the
// proxy's login and headers change as it says, are checked with the rest and
// kept in the keyring beside the key (in memory without one); they go to a
// plain http:// address off this machine only when `clear_text_accepted`
// says the person chose so.
boost::asio::awaitable<ConnectionOutcome> save_connection(std::string server_url, std::string api_key,
                                                          std::optional<ProxyAccessEdit> proxy = std::nullopt,
                                                          bool clear_text_accepted = false);

// Told of the proxy's access whenever a save changes it, with the server's
// address, on the thread that saved. Set once at start-up.
using ProxyAccessListener = std::function<void(const std::string& server_url, const ProxyAccess& access)>;
void install_proxy_access_listener(ProxyAccessListener listener);

// Trusts, for `address` ("host:port"), the certificate with that SHA-256 that
// a check there was refused for, in place of any trusted before. Kept in
// settings.json; only a certificate a server really presented can be trusted.
ConnectionOutcome trust_certificate(std::string_view address, std::string_view sha256);

// Forgets the certificate trusted for `address`, if any: its next handshake
// asks again.
ConnectionOutcome forget_certificate(std::string_view address);

// Told of every certificate trusted from now on, with its address, and of
// every one forgotten (no certificate); on the thread that changed the trust.
// Set once at start-up.
using TrustListener = std::function<void(const std::string& address, const std::optional<TrustedCertificate>&)>;
void install_trust_listener(TrustListener listener);

// Moves the key settings.json holds into the keyring and takes it out of the
// file.
ConnectionOutcome move_key_to_keyring();

}  // namespace kestrova::client

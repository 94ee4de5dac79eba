#pragma once

// How the connection commands answer the page: the connection in use as the
// page reads it, and the outcome of a check, save or move, each written as
// JSON in one place here.

#include <memory>
#include <optional>
#include <string>

#include "client/request.hpp"
#include "client/settings.hpp"
#include "client/tls.hpp"
#include "common/expected.hpp"
#include "common/server_address.hpp"

namespace kestrova::client {

// The page's view of `connection`, as a JSON object: server_url, api_key,
// server_url_from_env, api_key_from_env, key_store ("environment",
// "keyring", "file", "memory" or "none"), keyring_available, file_key,
// encrypted (https), loopback (the host never leaves the machine),
// trusted_certificates ([{address, sha256}]) and proxy ({user, password_set,
// headers: [{name}]}: never a password or a header's value).
std::string describe_connection(const Connection& connection);

// What stopped a connection command, named for the page.
enum class Problem {
  invalid_url,            // "invalid-url": the address typed cannot be used
  invalid_key,            // "invalid-key": the key typed cannot be used
  unreachable,            // "unreachable": nothing answers at the address
  not_server,             // "not-server": something answers, but not an analysis server
  key_refused,            // "key-refused": the server refused the key
  timeout,                // "timeout": the server did not answer in time
  server_error,           // "server-error": the server failed
  keyring,                // "keyring": the keyring did not take the key
  settings_file,          // "settings-file": settings.json could not be written
  untrusted_certificate,  // "untrusted-certificate": nobody vouches for the server's certificate
  certificate_changed,    // "certificate-changed": not the certificate trusted for the address
  gateway,                // "gateway": a proxy answered, the analysis server behind it did not
  proxy_login,            // "proxy-login": a proxy in front of the server asks for its own login
  web_page,               // "web-page": a web page answered (often an access proxy's login page)
  invalid_proxy,          // "invalid-proxy": a proxy header or login typed cannot be used
};

// A problem and its message: one line that never holds the key.
struct ConnectionProblem {
  Problem problem;
  std::string message;
  // For a certificate nobody vouches for: the certificate, the address its
  // trust would be kept under and, when it changed, the one trusted before.
  std::shared_ptr<const CertificateInfo> certificate{};
  std::string trust_key{};
  std::string previous_sha256{};
};

// How a connection command ended: fine, with the connection now in use when
// the command changed it, or its problem.
using ConnectionOutcome = Expected<std::optional<Connection>, ConnectionProblem>;

// The outcome as the page reads it: {"ok":true}, {"ok":true,"connection":{...}}
// (as describe_connection writes it) or {"ok":false,"problem":...,"message":...},
// with "certificate" ({sha256, subject, names, issuer, not_before, not_after,
// address, previous_sha256}) for a certificate problem.
std::string outcome_json(const ConnectionOutcome& outcome);

// What a failed check says, in words for the connection screen.
ConnectionProblem diagnosis(const FetchError& error, const ServerAddress& address);

}  // namespace kestrova::client

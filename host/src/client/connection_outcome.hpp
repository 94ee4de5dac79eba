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

// A problem and its message: one line that never holds the key.
struct ConnectionProblem {
  FailureKind kind;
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

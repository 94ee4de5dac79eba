#pragma once

#include <string_view>

namespace kestrova {

// Why a call failed, from the exchange with the server to the page, beside
// the text the page shows. The page reads each by its name (failure_name).
enum class FailureKind {
  // The exchange with the server.
  bad_url,                // the server URL cannot be called
  unknown_host,           // the host's name was not found
  unreachable,            // nothing answers: no route, connection refused
  no_answer,              // a connection was made, but no HTTP answer came back
  timeout,                // the exchange did not finish within its time limit
  refused_key,            // the server answered 401 or 403
  server_error,           // any other answer that is not a list
  bad_answer,             // the answer cannot be read or is not JSON
  too_large,              // the answer is past the size cap or builds past its budget
  untrusted_certificate,  // https: nobody vouches for the server's certificate
  certificate_changed,    // https: not the certificate trusted for this address
  gateway_error,          // a 502, 503 or 504: something in front answered, the server behind it did not
  proxy_login,            // a 401 or 407 that asks for a login (WWW-Authenticate, Proxy-Authenticate)
  web_page,               // a web page, or a redirect to one, where JSON was expected
  // What a person typed, or where the connection is kept, would not do.
  invalid_key,    // the key typed cannot be used
  invalid_proxy,  // a proxy's header or login typed cannot be used
  keyring,        // the keyring did not take a secret
  settings_file,  // settings.json could not be written
  // The bridge itself turned the call down or lost it.
  not_allowed,   // a foreign origin or a plugin command the permissions refuse
  not_found,     // no command of that name
  invalid_args,  // the arguments do not decode
  internal,      // the command threw
  dropped,       // the call was let go without an answer
};

// The kind as the page reads it: "timeout", "refused_key", "not_found".
std::string_view failure_name(FailureKind kind);

}  // namespace kestrova

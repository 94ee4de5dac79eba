#pragma once

// TLS for the server's https:// addresses: the client context on the
// system's trust store, and the check of the certificate a server presents.
// A certificate the system does not trust can still be trusted by a person,
// once, for one address, like ssh's known hosts: from then on exactly that
// certificate is accepted there, and any other is refused as a change.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/verify_context.hpp>

namespace kestrova::client {

// A certificate as the connection screen shows it. None of it is secret.
struct CertificateInfo {
  std::string sha256;              // of the DER form, "AB:CD:…", 32 pairs
  std::string subject;             // one line, "CN=analysis.example, O=…"
  std::vector<std::string> names;  // subjectAltName: DNS names and IP addresses
  std::string issuer;
  std::string not_before;  // "2026-12-16 22:06:20 UTC"
  std::string not_after;
  std::string pem;  // the certificate itself, for the web view's media loads
};

// How the certificate of one handshake stands.
enum class Trust {
  system,   // the system's trust store vouches for it, and it names the host
  pinned,   // the one a person trusted for this address
  changed,  // a person trusted another one for this address
  unknown,  // nobody vouches for it
};

// A certificate the system trusts is accepted even where another was pinned:
// pins are only made for certificates the system did not trust, and a server
// that moved to a properly issued one has not been taken over. `pinned` is the
// SHA-256 kept for the address, empty when there is none.
Trust decide_trust(bool system_verified, std::string_view presented, std::string_view pinned);

inline bool accepted(Trust trust) { return trust == Trust::system || trust == Trust::pinned; }

// What the verification of one handshake saw; the exchange reads it when the
// handshake fails.
struct PeerCheck {
  std::string host;    // the name (or address literal) the certificate must carry
  std::string pinned;  // the SHA-256 trusted for this address, or empty
  bool chain_ok = true;
  std::string reason;  // OpenSSL's word for the first fault: "self-signed certificate"
  std::optional<Trust> trust;
  CertificateInfo certificate;  // the server's own (the leaf), once seen
};

// The verify callback of one handshake: the chain as the system's trust store
// judges it, the host name, then the pin. Returns whether to go on.
bool verify_peer(PeerCheck& check, bool preverified, boost::asio::ssl::verify_context& context);

// The client context every https exchange uses: TLS 1.2 or later, peers
// verified against the system's trust store (which SSL_CERT_FILE and
// SSL_CERT_DIR redirect), made on first use.
boost::asio::ssl::context& client_tls_context();

// "the server's certificate is not trusted: self-signed certificate", or for a
// changed certificate "the server's certificate changed: it was AB:…, it is
// now CD:…".
std::string untrusted_text(const PeerCheck& check);

}  // namespace kestrova::client

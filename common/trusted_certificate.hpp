#pragma once

#include <string>

namespace kestrova {

// A server certificate a person chose to trust, though the system does not.
struct TrustedCertificate {
  std::string sha256;  // "AB:CD:…", what a handshake compares
  std::string pem;     // the certificate, for the web view's media loads
};

}  // namespace kestrova

/*
 * Judges the certificate a server presents in a TLS handshake and turns it into text a person can
 * read. verify_peer runs as OpenSSL's callback for the certificates of the chain; it gathers
 * faults in the PeerCheck and decides only at depth 0, through decide_trust. A PeerCheck therefore
 * serves one handshake, with host and pin filled in before it starts. untrusted_text reads the
 * same record afterwards to say why a peer was refused.
 */
#include "client/tls.hpp"

#include <array>
#include <cstdio>
#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <boost/asio/ssl/host_name_verification.hpp>

namespace kestrova::client {
namespace {

namespace ssl = boost::asio::ssl;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// The pointer from BIO_get_mem_data belongs to the BIO, so the bytes are copied out while it is
// still alive.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string name_text(const X509_NAME* name) {
  const Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || !name) return {};
  // Dropping ESC_MSB from the RFC 2253 flags leaves bytes above 127 as they are, so an accented
  // name is not shown as backslash codes.
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  return bio_text(bio.get());
}

std::string time_text(const ASN1_TIME* time) {
  const Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || !time) return {};
  ASN1_TIME_print_ex(bio.get(), time, ASN1_DTFLGS_ISO8601);
  std::string text = bio_text(bio.get());
  // "2026-12-16 22:06:20Z" reads better with the zone spelt out.
  if (!text.empty() && text.back() == 'Z') text.replace(text.size() - 1, 1, " UTC");
  return text;
}

std::vector<std::string> alt_names(X509* certificate) {
  std::vector<std::string> names;
  auto* general = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  if (!general) return names;
  for (int i = 0; i < sk_GENERAL_NAME_num(general); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(general, i);
    if (name->type == GEN_DNS) {
      const auto* text = ASN1_STRING_get0_data(name->d.dNSName);
      names.emplace_back(reinterpret_cast<const char*>(text),
                         static_cast<std::size_t>(ASN1_STRING_length(name->d.dNSName)));
    } else if (name->type == GEN_IPADD) {
      const auto* bytes = ASN1_STRING_get0_data(name->d.iPAddress);
      const int length = ASN1_STRING_length(name->d.iPAddress);
      std::array<char, 64> text{};
      // Four bytes are IPv4 and sixteen IPv6; for another length `text` stays empty and the entry
      // is skipped. The longest IPv6 form, eight groups of four digits and seven colons, takes 39
      // of the 64 characters.
      if (length == 4) {
        std::snprintf(text.data(), text.size(), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
      } else if (length == 16) {
        int at = 0;
        for (std::size_t part = 0; part < 8; ++part)
          at += std::snprintf(text.data() + at, text.size() - static_cast<std::size_t>(at), part ? ":%x" : "%x",
                              (bytes[2 * part] << 8) | bytes[2 * part + 1]);
      }
      if (text[0]) names.emplace_back(text.data());
    }
  }
  GENERAL_NAMES_free(general);
  return names;
}

// Byte 0xAB becomes "AB", high four bits first, with colons between: 32 bytes give 95 characters.
// A pin is compared with this text exactly, so another form would make kept pins stop matching.
std::string sha256_of(X509* certificate) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned size = 0;
  if (!X509_digest(certificate, EVP_sha256(), digest.data(), &size)) return {};
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    if (i) text += ':';
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

std::string pem_of(X509* certificate) {
  const Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || !PEM_write_bio_X509(bio.get(), certificate)) return {};
  return bio_text(bio.get());
}

CertificateInfo describe(X509* certificate) {
  CertificateInfo info;
  info.sha256 = sha256_of(certificate);
  info.subject = name_text(X509_get_subject_name(certificate));
  info.names = alt_names(certificate);
  info.issuer = name_text(X509_get_issuer_name(certificate));
  info.not_before = time_text(X509_get0_notBefore(certificate));
  info.not_after = time_text(X509_get0_notAfter(certificate));
  info.pem = pem_of(certificate);
  return info;
}

}  // namespace

Trust decide_trust(bool system_verified, std::string_view presented, std::string_view pinned) {
  if (system_verified) return Trust::system;
  // The empty pin must be ruled out before the comparison: a failed digest is empty text too, and
  // would otherwise count as a match.
  if (pinned.empty()) return Trust::unknown;
  return presented == pinned ? Trust::pinned : Trust::changed;
}

bool verify_peer(PeerCheck& check, bool preverified, ssl::verify_context& context) {
  X509_STORE_CTX* store = context.native_handle();
  const int depth = X509_STORE_CTX_get_error_depth(store);
  if (!preverified) {
    // Only the first fault is kept, so chain_ok has to be read before it is cleared.
    if (check.chain_ok) check.reason = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
    check.chain_ok = false;
  }
  // Faults further up the chain are noted and judged with the server's own
  // certificate, the last one OpenSSL hands over.
  if (depth > 0) return true;
  X509* leaf = X509_STORE_CTX_get_current_cert(store);
  if (!leaf) return false;
  // OpenSSL can report several faults at depth 0, so the certificate is described on the first
  // call alone.
  if (check.certificate.sha256.empty()) check.certificate = describe(leaf);
  // `true` is passed in place of `preverified` because the check gives up at once on false; this
  // way the name gets its own verdict and the chain's fault stays in chain_ok.
  bool name_ok = ssl::host_name_verification(check.host)(true, context);
  if (!name_ok && check.chain_ok) check.reason = "it is not issued for " + check.host;
  const bool system_verified = check.chain_ok && preverified && name_ok;
  check.trust = decide_trust(system_verified, check.certificate.sha256, check.pinned);
  return accepted(*check.trust);
}

ssl::context& client_tls_context() {
  // Built once, on the first call, even with several threads calling; every caller shares the same
  // object.
  static ssl::context context = [] {
    ssl::context made(ssl::context::tls_client);
    made.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    boost::system::error_code ignored;  // no store at all: every certificate is then unknown
    made.set_default_verify_paths(ignored);
    made.set_verify_mode(ssl::verify_peer);
    return made;
  }();
  return context;
}

std::string untrusted_text(const PeerCheck& check) {
  if (check.trust == Trust::changed)
    return "the server's certificate changed: it was " + check.pinned + ", it is now " + check.certificate.sha256;
  return "the server's certificate is not trusted: " +
         (check.reason.empty() ? std::string("unknown issuer") : check.reason);
}

}  // namespace kestrova::client

// The client over https against loopback servers with certificates made for
// the run: a private CA trusted through SSL_CERT_FILE (as a person's own CA
// would be through the system's store), self-signed ones, and a pin.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "client/connection.hpp"
#include "client/settings_file.hpp"
#include "client/tls.hpp"
#include "command_test_support.hpp"
#include "common/server_address.hpp"

namespace kestrova::client {
namespace {

namespace fs = std::filesystem;

const char* const files_answer = R"({"files":[]})";

// The certificates, made once for the whole run in a folder of its own.
class Certificates : public ::testing::Environment {
 public:
  static fs::path folder() { return folder_; }
  static fs::path file(const std::string& name) { return folder_ / name; }

  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("kestrova-tls-" + std::to_string(::getpid()));
    const std::string command =
        std::string(KESTROVA_TESTING_DIR) + "/make-test-certificates.sh '" + folder_.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;  // NOLINT(cert-env33-c): a fixed script of ours
    // Before any handshake: the client's context reads the trust store once.
    ::setenv("SSL_CERT_FILE", file("ca.pem").c_str(), 1);  // NOLINT(concurrency-mt-unsafe): no thread runs yet
  }
  void TearDown() override { fs::remove_all(folder_); }

 private:
  static inline fs::path folder_;
};

// NOLINTNEXTLINE(cppcoreguidelines-owning-memory): GoogleTest owns its environments.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Certificates);

// "AB:CD:…" of a PEM certificate file, as openssl reads it.
std::string fingerprint_of(const fs::path& pem) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(pem.c_str(), "r"), &std::fclose);
  if (!file) return {};
  std::unique_ptr<X509, void (*)(X509*)> certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr), &X509_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  X509_digest(certificate.get(), EVP_sha256(), digest, &size);
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
    text += pair;
  }
  return text;
}

TEST(DecideTrust, TheSystemFirstThenExactlyThePinnedCertificate) {
  const struct {
    bool system_verified;
    const char* presented;
    const char* pinned;
    Trust trust;
  } cases[] = {
      {true, "AA", "", Trust::system},    {true, "AA", "BB", Trust::system},  // moved to a properly issued certificate
      {false, "AA", "AA", Trust::pinned}, {false, "AA", "BB", Trust::changed},
      {false, "AA", "", Trust::unknown},  {false, "", "", Trust::unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_trust(c.system_verified, c.presented, c.pinned), c.trust)
        << c.system_verified << " " << c.presented << " " << c.pinned;
    EXPECT_EQ(accepted(c.trust), c.trust == Trust::system || c.trust == Trust::pinned);
  }
}

class TlsTest : public CommandTest {
 protected:
  Expected<void, FetchError> probe(const std::string& url, const std::string& pinned = {}) {
    ServerSettings settings{url, test_key};
    if (!pinned.empty()) settings.trusted_certificates[trust_key(*parse_server_url(url))] = {pinned, ""};
    return boost::asio::co_spawn(pool_, probe_server(settings, std::chrono::seconds(5)), boost::asio::use_future).get();
  }
};

TEST_F(TlsTest, OnlyACertificateSomeoneVouchesForHearsTheKey) {
  const auto self = fingerprint_of(Certificates::file("self.pem"));
  const auto other = fingerprint_of(Certificates::file("other.pem"));
  ASSERT_EQ(self.size(), 95U);
  const struct {
    const char* served;  // the certificate's name in the folder
    const char* host;
    std::string pinned;
    std::optional<FailureKind> failure;  // none: the key reaches the server
    std::string says;                    // in the failure's text
  } cases[] = {
      {"server", "127.0.0.1", "", std::nullopt, ""},
      {"server", "localhost", "", std::nullopt, ""},
      {"server", "localhost", other, std::nullopt, ""},  // the system vouches: a pin is not needed
      {"self", "127.0.0.1", "", FailureKind::untrusted_certificate, "not trusted: self-signed certificate"},
      {"self", "localhost", self, std::nullopt, ""},
      {"self", "127.0.0.1", self, std::nullopt, ""},
      {"self", "127.0.0.1", other, FailureKind::certificate_changed, "it was " + other + ", it is now " + self},
      {"other", "localhost", self, FailureKind::certificate_changed, "it was " + self},
      {"elsewhere", "127.0.0.1", "", FailureKind::untrusted_certificate, "not issued for 127.0.0.1"},
  };
  for (const auto& c : cases) {
    const std::string served = c.served;
    loopback::LoopbackServer server(
        {Certificates::file(served + ".pem").string(), Certificates::file(served + ".key").string()});
    server.set_handler([](const loopback::RecordedRequest&) {
      return loopback::Reply{200, "application/json", files_answer};
    });
    const std::string url = "https://" + std::string(c.host) + ":" + std::to_string(server.port());
    const std::string label = served + " at " + url + (c.pinned.empty() ? "" : " pinned");
    const auto outcome = probe(url, c.pinned);
    if (!c.failure) {
      EXPECT_TRUE(outcome) << label << ": " << outcome.error().text;
      ASSERT_EQ(server.requests().size(), 1U) << label;
      EXPECT_NE(server.requests()[0].target.find(test_key), std::string::npos) << label;
      continue;
    }
    ASSERT_FALSE(outcome) << label;
    const auto& error = outcome.error();
    EXPECT_EQ(error.kind, *c.failure) << label;
    EXPECT_TRUE(error.text.starts_with("Request failed: the server's certificate")) << label << ": " << error.text;
    EXPECT_NE(error.text.find(c.says), std::string::npos) << label << ": " << error.text;
    // The server was reached, and heard no request at all.
    EXPECT_GE(server.connections(), 1U) << label;
    EXPECT_TRUE(server.requests().empty()) << label;
    ASSERT_NE(error.certificate, nullptr) << label;
    EXPECT_EQ(error.certificate->sha256, fingerprint_of(Certificates::file(served + ".pem"))) << label;
    EXPECT_NE(error.certificate->pem.find("BEGIN CERTIFICATE"), std::string::npos) << label;
  }
}

TEST_F(TlsTest, TheRefusedCertificateIsDescribedForTheScreen) {
  loopback::LoopbackServer server({Certificates::file("self.pem").string(), Certificates::file("self.key").string()});
  const auto outcome = probe("https://localhost:" + std::to_string(server.port()));
  ASSERT_FALSE(outcome);
  ASSERT_NE(outcome.error().certificate, nullptr);
  const auto& certificate = *outcome.error().certificate;
  EXPECT_EQ(certificate.subject, "O=Kestrova self,CN=localhost");
  EXPECT_EQ(certificate.issuer, certificate.subject);
  EXPECT_EQ(certificate.names, (std::vector<std::string>{"localhost", "127.0.0.1"}));
  EXPECT_TRUE(certificate.not_after.ends_with(" UTC")) << certificate.not_after;
  EXPECT_LT(certificate.not_before, certificate.not_after);
}

TEST_F(TlsTest, AHandshakeThatNeverEndsFailsAtTheDeadline) {
  // The kernel takes the connection; nobody ever reads the client's hello.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::string url = "https://127.0.0.1:" + std::to_string(silent.local_endpoint().port());
  ServerSettings settings{url, test_key};
  const auto started = std::chrono::steady_clock::now();
  const auto outcome =
      boost::asio::co_spawn(pool_, probe_server(settings, std::chrono::milliseconds(300)), boost::asio::use_future)
          .get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, FailureKind::timeout) << outcome.error().text;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

// Trust on first use, through the connection commands: refused, trusted by a
// person, kept in settings.json for the next start, and a changed certificate
// refused with both fingerprints.
TEST_F(TlsTest, ATrustedCertificateIsKeptAndAChangedOneRefused) {
  const fs::path config = Certificates::folder() / "config";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): no other thread reads it
  const auto check = [&] { return boost::asio::co_spawn(pool_, check_connection(), boost::asio::use_future).get(); };
  const auto self = fingerprint_of(Certificates::file("self.pem"));
  loopback::LoopbackServer server({Certificates::file("self.pem").string(), Certificates::file("self.key").string()});
  server.set_handler([](const loopback::RecordedRequest&) {
    return loopback::Reply{200, "application/json", files_answer};
  });
  const std::string url = "https://localhost:" + std::to_string(server.port());
  const std::string address = "localhost:" + std::to_string(server.port());
  install_server_settings({url, test_key});

  auto refused = check();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FailureKind::untrusted_certificate) << refused.error().message;
  EXPECT_EQ(refused.error().trust_key, address);
  const auto described = outcome_json(refused);
  EXPECT_NE(described.find(self), std::string::npos) << described;
  EXPECT_EQ(described.find("BEGIN CERTIFICATE"), std::string::npos) << "the page needs no PEM";

  // Only the certificate the server presented can be trusted.
  EXPECT_FALSE(trust_certificate(address, fingerprint_of(Certificates::file("other.pem"))));
  EXPECT_FALSE(trust_certificate("elsewhere:443", self));
  EXPECT_TRUE(server.requests().empty());
  ASSERT_TRUE(trust_certificate(address, self));
  EXPECT_TRUE(check()) << "trusted from now on";
  EXPECT_EQ(server.requests().size(), 1U);

  // The next start reads the trust from the file.
  auto restarted = read_settings_sources();
  ASSERT_TRUE(restarted) << restarted.error();
  EXPECT_EQ(restarted->settings.trusted_certificates.at(address).sha256, self);

  // Another certificate at the same address is a change, not a new stranger.
  loopback::LoopbackServer changed(
      {Certificates::file("other.pem").string(), Certificates::file("other.key").string()});
  ServerSettings settings{"https://localhost:" + std::to_string(changed.port()), test_key};
  settings.trusted_certificates["localhost:" + std::to_string(changed.port())] = {self, ""};
  install_server_settings(settings);
  auto refused_again = check();
  ASSERT_FALSE(refused_again);
  EXPECT_EQ(refused_again.error().kind, FailureKind::certificate_changed);
  EXPECT_EQ(refused_again.error().previous_sha256, self);
  EXPECT_NE(refused_again.error().message.find("certificate changed"), std::string::npos);
  EXPECT_TRUE(changed.requests().empty());

  ASSERT_TRUE(forget_certificate(address));
  EXPECT_FALSE(read_settings_file(settings_file_path())->trusted_certificates.contains(address));
}

// A save waits on the network to check the server; a certificate trusted in
// that wait must hold afterwards, in the running app and in settings.json.
TEST_F(TlsTest, ATrustGivenWhileASaveWaitsIsKept) {
  const fs::path config = Certificates::folder() / "config-race";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): no other thread reads it
  const auto self = fingerprint_of(Certificates::file("self.pem"));
  loopback::LoopbackServer tls({Certificates::file("self.pem").string(), Certificates::file("self.key").string()});
  const std::string address = "localhost:" + std::to_string(tls.port());
  install_server_settings({"https://" + address, test_key});
  ASSERT_FALSE(boost::asio::co_spawn(pool_, check_connection(), boost::asio::use_future).get());

  loopback::LoopbackServer slow;
  slow.set_handler([](const loopback::RecordedRequest&) {
    return loopback::Reply{200, "application/json", files_answer, std::chrono::milliseconds(400)};
  });
  auto saving = boost::asio::co_spawn(pool_, save_connection(slow.base_url(), test_key), boost::asio::use_future);
  ASSERT_TRUE(slow.wait_for_requests(1, std::chrono::seconds(5)));
  ASSERT_TRUE(trust_certificate(address, self));
  const auto saved = saving.get();
  ASSERT_TRUE(saved) << saved.error().message;

  const auto now = current_connection();
  EXPECT_EQ(now->settings.base_url, slow.base_url());
  EXPECT_TRUE(now->settings.trusted_certificates.contains(address)) << "the save undid the trust";
  const auto file = read_settings_file(settings_file_path());
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->server_url.value_or(""), slow.base_url());
  EXPECT_TRUE(file->trusted_certificates.contains(address));
}

}  // namespace
}  // namespace kestrova::client

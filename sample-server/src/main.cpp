// kestrova-sample-server: a small stand-in for the video-analysis server,
// serving a catalogue directory on loopback.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/signal_set.hpp>

#include "server.hpp"

namespace {

constexpr const char* usage =
    "usage: kestrova-sample-server [--catalogue DIR] [--synthetic N] [--port N] [--tls-cert FILE --tls-key FILE]\n"
    "  --catalogue DIR  catalogue directory holding catalogue.json (default: the sample catalogue)\n"
    "  --synthetic N    list a made-up library of N files (1980 to 2026) instead of the catalogue's\n"
    "  --port N         TCP port on 127.0.0.1 (default 3002; 0 picks a free one)\n"
    "  --tls-cert FILE  serve https with this PEM certificate (chain)\n"
    "  --tls-key FILE   and this PEM private key\n"
    "The API key is taken from the environment variable KESTROVA_API_KEY.\n";

// Returns the exit status, so that callers can report and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "kestrova-sample-server: %s\n", message.c_str());
  return 2;
}

// Checks the arguments and the key before reading the catalogue, and loads that before opening the
// port. Returns 0 after --help or a stop by signal, 2 for every failure.
int run(int argc, char** argv) {
  std::string catalogue_dir = KESTROVA_SAMPLE_CATALOGUE;
  unsigned short port = 3002;
  std::string tls_cert;
  std::string tls_key;
  // Optional, so that "--synthetic 0", an empty library, differs from the option not being given.
  std::optional<std::uint64_t> synthetic;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return 0;
    }
    // An option that comes last, without its value, matches neither branch and ends at the usage
    // text below.
    if (arg == "--synthetic" && i + 1 < argc) {
      std::string_view value = argv[++i];
      std::uint64_t count = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), count);
      // from_chars stops at the first character that is no digit, so "50x" parses as 50 but leaves
      // end short of the value's end and is refused.
      if (ec != std::errc() || end != value.data() + value.size() ||
          count > kestrova::sample::SyntheticLibrary::largest)
        return fail("--synthetic needs a number of files from 0 to 100000000");
      synthetic = count;
      continue;
    }
    if ((arg == "--catalogue" || arg == "--port" || arg == "--tls-cert" || arg == "--tls-key") && i + 1 < argc) {
      std::string_view value = argv[++i];
      // The conditional yields a reference to the string to fill, so one assignment serves three
      // options.
      if (arg == "--catalogue" || arg == "--tls-cert" || arg == "--tls-key") {
        (arg == "--catalogue" ? catalogue_dir : arg == "--tls-cert" ? tls_cert : tls_key) = value;
        continue;
      }
      // The type of port sets the range: 65536 does not fit an unsigned short and comes back as an
      // error.
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc() || end != value.data() + value.size()) return fail("--port needs a number from 0 to 65535");
      continue;
    }
    std::fputs(usage, stderr);
    return 2;
  }

  // Both empty means plain http, both set means https.
  if (tls_cert.empty() != tls_key.empty()) return fail("--tls-cert and --tls-key go together");

  // The key comes from the environment: a command line is visible to every
  // user of the machine.
  const char* key = std::getenv("KESTROVA_API_KEY");
  if (!key || !*key) return fail("set KESTROVA_API_KEY to the key clients must send");

  auto catalogue = kestrova::sample::load_catalogue(catalogue_dir);
  if (!catalogue) return fail(catalogue.error());
  // Set after loading, because the catalogue's own files are still needed to lend their media.
  if (synthetic) catalogue->synthetic = std::make_shared<const kestrova::sample::SyntheticLibrary>(*synthetic);
  std::size_t missing = 0;
  // Loading accepts media that does not exist, so it is counted here. The result is a warning, and
  // the server starts all the same.
  for (const auto& file : catalogue->files) {
    std::error_code unreadable;  // a file that cannot even be looked at counts as missing
    missing += std::filesystem::exists(file.media, unreadable) ? 0 : 1;
  }
  if (missing)
    std::fprintf(stderr, "kestrova-sample-server: %zu media files are missing; run sample-server/make-catalogue.sh\n",
                 missing);

  // Failures the server expects come back as values; this catches only what
  // the network library itself throws.
  try {
    boost::asio::io_context io;
    // Connections refer to this object while io runs, so it must stay in place until then. The
    // catalogue is moved into it and must not be used afterwards.
    kestrova::sample::Api api(std::move(catalogue).value(), key);
    std::optional<boost::asio::ssl::context> tls;
    if (!tls_cert.empty()) {
      auto made = kestrova::sample::tls_server_context(tls_cert, tls_key);
      if (!made) return fail(made.error());
      tls.emplace(std::move(made).value());
    }
    // Binds the port now, but no request is answered before io.run().
    const auto bound = kestrova::sample::start_server(io, api, port, tls ? &*tls : nullptr);
    if (!bound) return fail(bound.error());
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    // Makes run() return without waiting for connections that are still open.
    signals.async_wait([&](auto, int) { io.stop(); });
    // Prints the bound port rather than the requested one, so --port 0 shows the number that was
    // picked.
    std::printf("listening on %s://127.0.0.1:%u\n", tls ? "https" : "http", static_cast<unsigned>(*bound));
    // Output to a pipe is buffered in full and run() blocks, so without the flush the line could
    // stay unseen until exit.
    std::fflush(stdout);
    io.run();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Catches what is thrown outside the inner try, such as while the catalogue loads.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

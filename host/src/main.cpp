// Kestrova Studio: start-up. Settings, then the shell's builder with its
// plugin and the command router, then the compiled-in context made on a
// short-lived thread, then the window and its event loop.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/context.hpp"
#include "app/language.hpp"
#include "app/log.hpp"
#include "app/startup.hpp"
#include "bridge/router.hpp"
#include "client/connection.hpp"
#include "client/request.hpp"
#include "client/settings.hpp"
#include "client/theme_setting.hpp"
#include "common/server_address.hpp"
#include "common/translation.hpp"
#include "page_scripts/page_scripts.hpp"
#include "shell/shell.hpp"

namespace {

using namespace kestrova;

constexpr int fatal_status = 101;

// Every start-up failure ends here: its report on standard error, then 101
// without waiting for any other thread.
[[noreturn]] void fail_start(const std::string& report) {
  std::cerr << report << std::endl;
  std::_Exit(fatal_status);
}

// The page reads the server settings, and the language to speak, from this
// frozen global before it builds its first media URL or text.
std::string settings_script(const client::ServerSettings& settings, const app::UiLanguage& language) {
  boost::json::value values = {
      {"base_url", settings.base_url}, {"api_key", settings.api_key}, {"language", language.page_tag}};
  return scripts::fill_placeholder(scripts::server_settings, "SERVER_SETTINGS", boost::json::serialize(values));
}

// The web view's media loads trust what the client trusts: the certificates
// kept in the settings, and each one the person trusts while the app runs.
shell::CertificateTrust certificate_trust(const client::ServerSettings& settings) {
  shell::CertificateTrust trust;
  for (const auto& [address, certificate] : settings.trusted_certificates)
    trust.at_start.push_back({trust_key_host(address), certificate});
  trust.subscribe = [](std::function<void(shell::HostCertificate)> tell) {
    client::install_trust_listener(
        [tell = std::move(tell)](const std::string& address, const std::optional<TrustedCertificate>& certificate) {
          if (certificate) tell({trust_key_host(address), *certificate});
        });
  };
  return trust;
}

// The theme kept in the settings, and each one the person picks while the app
// runs.
shell::ThemeChoice theme_choice() {
  return {client::stored_theme(),
          [](std::function<void(Theme)> tell) { client::install_theme_listener(std::move(tell)); }};
}

// The web view's loads from the server carry what a proxy in front of it
// asks for, as the client's requests do; it learns of every change.
shell::ServerAccessSource server_access() {
  shell::ServerAccessSource source;
  source.current = [] {
    const auto settings = client::server_settings();
    shell::ServerAccess access{settings->base_url, settings->proxy.user, settings->proxy.password, {}};
    for (const auto& header : settings->proxy.headers) access.headers.emplace_back(header.name, header.value);
    return access;
  };
  source.subscribe = [](std::function<void()> tell) {
    client::install_proxy_access_listener(
        [tell = std::move(tell)](const std::string&, const client::ProxyAccess&) { tell(); });
  };
  return source;
}

void install_log_output() {
  const char* level = std::getenv("KESTROVA_LOG");
  if (!level || !*level) return;
  const bool debug = std::string_view(level) == "debug";
  app::set_log_sink([debug](app::LogLevel l, std::string_view message) {
    if (l == app::LogLevel::error || debug)
      std::cerr << (l == app::LogLevel::error ? "[error] " : "[debug] ") << message << '\n';
  });
}

}  // namespace

int main(int, char**) {
#ifdef NDEBUG
  // The process holds the API key: a release build leaves no core dump of
  // it on disk and lets no other process of the user read its memory.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  install_log_output();
  // Chosen once, before any thread: the host's texts, the page and the web
  // view all speak it.
  const auto language = app::language_from_environment();
  start_translations(language.gettext_name, app::locale_folder());
  app::log(app::LogLevel::debug, "language: " + language.page_tag);
  // The key may come from the keyring, so the keyring is asked before the
  // first command can run.
  auto keys = shell::system_key_store();
  auto loaded = client::load_connection(*keys);
  if (!loaded) fail_start("kestrova-studio: " + loaded.error());
  const auto settings = loaded->settings;
  app::log(app::LogLevel::debug,
           std::string("keyring: ") + (loaded->keyring_available ? "available" : "not available"));
  client::install_key_store(std::move(keys));
  client::install_connection(std::move(loaded).value());

  auto builder = shell::Builder::with_defaults();
  builder.plugin(shell::links_plugin());
  builder.invoke_handler(&bridge::route_command);
  builder.init_script(settings_script(settings, language));
  builder.languages(language.web);
  builder.certificate_trust(certificate_trust(settings));
  builder.media_server([] { return client::server_settings()->base_url; });
  builder.theme(theme_choice());
  builder.server_access(server_access());

  auto created = app::create_context_on_thread(app::page_assets());
  if (!created) fail_start(created.error());
  // Before the window, so before the first request: every request names the
  // app and its version.
  auto context = std::move(created).value();
  const auto& version = context.package.version;
  client::install_user_agent(version.major, version.minor, version.patch);
  if (auto ran = std::move(builder).run(std::move(context)); !ran)
    fail_start("kestrova-studio: fatal: running the application failed: " + ran.error());

  // The window is gone. Commands still waiting on the network are abandoned:
  // leave without joining the worker pool.
  std::fflush(nullptr);
  std::_Exit(0);
}

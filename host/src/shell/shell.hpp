#pragma once

// The window shell: everything the program needs of a desktop web-view
// window, independent of the platform that provides it. The GTK/WebKitGTK
// backend lives in shell/gtk/; no GTK or WebKit type appears here.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/context.hpp"
#include "bridge/command_call.hpp"
#include "common/expected.hpp"
#include "common/key_store.hpp"
#include "common/theme.hpp"
#include "common/trusted_certificate.hpp"

namespace kestrova::shell {

using CommandHandler = std::function<bool(bridge::CommandCall&)>;

// A plugin of the shell: a name and the script it adds to every page.
struct Plugin {
  std::string name;
  std::string page_script;
};

// The links plugin: turns clicks on target="_blank" web, mail and telephone
// links into an open request through the bridge, which the permissions decide.
Plugin links_plugin();

// A certificate the person trusted, and the host it was trusted for.
struct HostCertificate {
  std::string host;  // as a URL names it, without the brackets of an IPv6 literal
  TrustedCertificate certificate;
};

// Hands the function it is given every certificate trusted from now on, on
// whatever thread trusts it.
using TrustSubscription = std::function<void(std::function<void(HostCertificate)>)>;

// What the web view's own loads (thumbnails, video) trust beyond the system:
// the certificates trusted at start, and those trusted later.
struct CertificateTrust {
  std::vector<HostCertificate> at_start;
  TrustSubscription subscribe;
};

// The look the person chose: the one kept at start, and a subscription that
// hands the function it is given every later choice, on whatever thread
// makes it. The backend shows it together with the desktop's preference.
struct ThemeChoice {
  Theme at_start = Theme::system;
  std::function<void(std::function<void(Theme)>)> subscribe;
};

// What a proxy in front of the server asks of the web view's own loads
// (thumbnails, video): the server's origin ("https://host:port") and the
// login and headers that go to that origin and no other.
struct ServerAccess {
  std::string origin;
  std::string user;
  std::string password;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Where the web view learns the access in use: `current` is asked on the
// main thread; `subscribe` hands over a function to call, on any thread,
// whenever it has changed.
struct ServerAccessSource {
  std::function<ServerAccess()> current;
  std::function<void(std::function<void()>)> subscribe;
};

// Everything a backend needs to run the application.
struct ShellOptions {
  app::AppContext context;
  std::vector<Plugin> plugins;
  CommandHandler handler;
  std::string init_script;             // extra document-start script for the page origin only
  std::vector<std::string> languages;  // the web view's preferred languages, best first; none: WebKit's own
  CertificateTrust trust;
  // The address of the server whose images and media the page may load,
  // asked anew for every document the page scheme serves.
  std::function<std::string()> media_server;
  ThemeChoice theme{};
  ServerAccessSource access{};
};

class Builder {
 public:
  static Builder with_defaults();

  Builder& plugin(Plugin plugin);
  // Replaces the default handler, which takes no call.
  Builder& invoke_handler(CommandHandler handler);
  Builder& init_script(std::string script);
  Builder& languages(std::vector<std::string> languages);
  Builder& certificate_trust(CertificateTrust trust);
  Builder& media_server(std::function<std::string()> address);
  Builder& theme(ThemeChoice theme);
  Builder& server_access(ServerAccessSource access);

  // Builds the application and runs the event loop on this thread until the
  // window closes or the application quits; an error says why the
  // application could not be built.
  Expected<void> run(app::AppContext context) &&;

 private:
  Builder() = default;
  std::vector<Plugin> plugins_;
  CommandHandler handler_;
  std::string init_script_;
  std::vector<std::string> languages_;
  CertificateTrust trust_;
  std::function<std::string()> media_server_;
  ThemeChoice theme_;
  ServerAccessSource access_;
};

// One page call as a backend received it. `origin_uri` is the address of the
// web view that sent it. Refuses foreign origins and plugin commands,
// routes the rest, and rejects names the handler does not know.
// With `pieces`, the call's list goes down that channel as it is made.
void dispatch_page_call(const ShellOptions& options, std::string_view origin_uri, std::string name,
                        boost::json::value args, bridge::ReplyHandle reply,
                        std::shared_ptr<bridge::PieceChannel> pieces = nullptr);

// The reply envelope a backend hands to the page-side invoke, with the call's
// id as the page sent it: {"id":<id>,"ok":true,"value":<result>} or
// {"id":<id>,"ok":false,"error":<error>,"kind":"<kind>"}, the kind left out
// when there is none.
std::string reply_envelope(std::string_view call_id, bool ok, std::string json, std::string_view kind = {});

// The page-side entry point installed in the page's own script world, and the
// relay that carries its calls to the native handler from an isolated world.
std::string page_invoke_script();
std::string relay_script(std::string_view handler_name);

// The document-start script that tells the page the chosen theme, the
// desktop's preference and the look they make (window.__KESTROVA_APPEARANCE__)
// and puts that look on the document element, and the script that
// tells a page already shown that the desktop's preference changed (the
// event "kestrova:appearance").
std::string appearance_script(Theme theme, DesktopScheme desktop);
std::string appearance_event_script(DesktopScheme desktop);

// Wraps a document-start script so that it runs only in documents of the
// page origin.
std::string page_origin_guard(std::string_view script);

// The desktop's keyring for API keys; one definition per platform.
std::shared_ptr<KeyStore> system_key_store();

// The backend entry point; one definition per platform.
Expected<void> run_backend(ShellOptions options);

}  // namespace kestrova::shell

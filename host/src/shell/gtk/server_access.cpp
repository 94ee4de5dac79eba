/*
 * Gives web processes the login and headers for a server, and answers HTTP authentication
 * challenges with the same login. A web process gets the data either as initialization data when
 * it starts or as a message while it runs, both in the layout made by access_variant(). The
 * source's getter is called afresh for each use, so a change is picked up without a cached copy
 * here. Change notices arrive on a worker thread and are moved to the main loop before WebKit is
 * called.
 */
#include "shell/gtk/server_access.hpp"

#include <filesystem>
#include <memory>
#include <system_error>

#include "app/log.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace kestrova::shell::gtk {
namespace {

// (origin, user, password, [(name, value)]), as the extension reads it.
GVariant* access_variant(const ServerAccess& access) {
  // The array type is given up front, so an empty header list still makes a valid a(ss).
  // g_variant_new() consumes the builder, and the result is a floating reference that the
  // receiving call takes over.
  GVariantBuilder headers;
  g_variant_builder_init(&headers, G_VARIANT_TYPE("a(ss)"));
  for (const auto& [name, value] : access.headers) g_variant_builder_add(&headers, "(ss)", name.c_str(), value.c_str());
  return g_variant_new("(sssa(ss))", access.origin.c_str(), access.user.c_str(), access.password.c_str(), &headers);
}

// Carries a change notice to the main loop, with its own context reference and a copy of the
// getter. The access itself is read only when the job runs, so it is the value current at that
// moment.
struct AccessJob {
  GObjectPtr<WebKitWebContext> context;
  std::function<ServerAccess()> current;
};

void tell_extensions(WebKitWebContext* context, const ServerAccess& access) {
  webkit_web_context_send_message_to_all_extensions(context,
                                                    webkit_user_message_new(access_message, access_variant(access)));
}

// "https", "host", 443: a default port stands as itself.
struct Origin {
  std::string scheme, host;
  int port = 0;
};

bool parse_origin(const char* uri, Origin& origin) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  origin.scheme = g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "";
  origin.host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  origin.port = g_uri_get_port(parsed);
  g_uri_unref(parsed);
  // GLib reports a missing port as -1. Schemes other than http and https then get 0.
  if (origin.port < 0) origin.port = origin.scheme == "https" ? 443 : origin.scheme == "http" ? 80 : 0;
  for (auto& c : origin.host) c = static_cast<char>(g_ascii_tolower(c));
  return !origin.host.empty();
}

}  // namespace

// Looks beside the running program's own prefix: /opt/k/bin/app gives
// /opt/k/lib/kestrova-studio/web-extensions. The fixed path serves only when the link cannot be
// read.
std::string web_extension_folder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "/usr/lib/kestrova-studio/web-extensions";
  return (program.parent_path().parent_path() / "lib" / "kestrova-studio" / "web-extensions").string();
}

// Call this before the context loads anything, since WebKit reads the extension folder and the
// initialization data when it starts a web process.
void serve_server_access(WebKitWebContext* context, const ServerAccessSource& source) {
  if (!source.current) return;
  const auto folder = web_extension_folder();
  std::error_code error;
  if (!std::filesystem::exists(folder, error))
    app::log(app::LogLevel::error,
             "the web extension is missing from " + folder + ": thumbnails and videos go without a proxy's headers");
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context, access_variant(source.current()));
  if (!source.subscribe) return;
  // The subscription lives as long as the process, and so does this reference.
  auto* kept = WEBKIT_WEB_CONTEXT(g_object_ref(context));
  // The getter is copied into the callback because `source` is only borrowed for this call.
  source.subscribe([kept, current = source.current] {
    // Told on a worker thread; WebKit is touched on the main thread only.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the idle source owns it and deletes it.
    auto* job = new AccessJob{GObjectPtr<WebKitWebContext>(WEBKIT_WEB_CONTEXT(g_object_ref(kept))), current};
    // The destroy function frees the job after its single run, or when the source is removed
    // without having run.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<AccessJob*>(data);
          auto* context = job->context.get();
          // A web process started from now on reads it at its start, one
          // running now from the message.
          const auto access = job->current();
          webkit_web_context_set_web_extensions_initialization_user_data(context, access_variant(access));
          tell_extensions(context, access);
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { std::unique_ptr<AccessJob>(static_cast<AccessJob*>(data)).reset(); });
  });
}

// Answers with the login only when the challenge comes from the configured server itself; any
// other challenge is cancelled. Returns TRUE in both cases, which tells WebKit the request has
// been handled.
gboolean answer_challenge(WebKitAuthenticationRequest* request, const ServerAccessSource& source) {
  const auto access = source.current ? source.current() : ServerAccess{};
  Origin server;
  bool ours = !access.user.empty() && parse_origin(access.origin.c_str(), server);
  if (ours) {
    WebKitSecurityOrigin* asking = webkit_authentication_request_get_security_origin(request);
    const char* protocol = asking ? webkit_security_origin_get_protocol(asking) : nullptr;
    const char* host = asking ? webkit_security_origin_get_host(asking) : nullptr;
    int port = asking ? webkit_security_origin_get_port(asking) : 0;
    if (port == 0) port = server.scheme == "https" ? 443 : 80;
    std::string asking_host = host ? host : "";
    for (auto& c : asking_host) c = static_cast<char>(g_ascii_tolower(c));
    // A retry means the login was already refused, so sending it again would only repeat the
    // failure. Challenges from a network proxy are turned down as well.
    ours = protocol && server.scheme == protocol && server.host == asking_host && server.port == port &&
           !webkit_authentication_request_is_for_proxy(request) && !webkit_authentication_request_is_retry(request);
    // Released only now because `protocol` and `host` point into it.
    if (asking) webkit_security_origin_unref(asking);
  }
  if (!ours) {
    webkit_authentication_request_cancel(request);
    return TRUE;
  }
  WebKitCredential* credential =
      webkit_credential_new(access.user.c_str(), access.password.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
  webkit_authentication_request_authenticate(request, credential);
  webkit_credential_free(credential);
  return TRUE;
}

}  // namespace kestrova::shell::gtk

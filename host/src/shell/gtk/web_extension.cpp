// The app's web extension, loaded into each web process: it adds the
// headers (and the Basic login) a proxy in front of the analysis server asks
// for to every request for the server's origin, and takes them off any
// request for another origin, a redirect included. It learns them from the
// app at its start and from each later message; it keeps them in memory
// only, out of reach of the page's scripts.

#include <webkit2/webkit-web-extension.h>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* access_message = "kestrova-server-access";

struct Access {
  std::string scheme, host;
  int port = 0;
  std::string authorization;  // "Basic …", or empty
  std::vector<std::pair<std::string, std::string>> headers;
};

// The web process's main thread alone reads and writes it.
Access& access() {
  static Access held;
  return held;
}

void wipe(std::string& text) {
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

bool parse_origin(const char* uri, std::string& scheme, std::string& host, int& port) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  scheme = g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "";
  host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  port = g_uri_get_port(parsed);
  g_uri_unref(parsed);
  if (port < 0) port = scheme == "https" ? 443 : scheme == "http" ? 80 : 0;
  for (auto& c : host) c = static_cast<char>(g_ascii_tolower(c));
  return !host.empty();
}

void take(GVariant* given) {
  auto& held = access();
  wipe(held.authorization);
  for (auto& header : held.headers) wipe(header.second);
  held = Access{};
  if (!given || !g_variant_is_of_type(given, G_VARIANT_TYPE("(sssa(ss))"))) return;
  const char* origin = nullptr;
  const char* user = nullptr;
  const char* password = nullptr;
  GVariantIter* headers = nullptr;
  g_variant_get(given, "(&s&s&sa(ss))", &origin, &user, &password, &headers);
  if (!parse_origin(origin, held.scheme, held.host, held.port)) {
    g_variant_iter_free(headers);
    held = Access{};
    return;
  }
  if (*user) {
    std::string pair = std::string(user) + ":" + password;
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pair.data()), pair.size());
    held.authorization = std::string("Basic ") + encoded;
    wipe(pair);
    g_free(encoded);
  }
  gchar* name = nullptr;
  gchar* value = nullptr;
  while (g_variant_iter_next(headers, "(ss)", &name, &value)) {
    held.headers.emplace_back(name, value);
    g_free(name);
    g_free(value);
  }
  g_variant_iter_free(headers);
}

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (!headers) return FALSE;  // not http: the app's own page
  const auto& held = access();
  if (held.host.empty()) return FALSE;
  std::string scheme, host;
  int port = 0;
  const bool ours = parse_origin(webkit_uri_request_get_uri(request), scheme, host, port) && scheme == held.scheme &&
                    host == held.host && port == held.port;
  for (const auto& [name, value] : held.headers) {
    if (ours)
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
    else
      soup_message_headers_remove(headers, name.c_str());
  }
  if (!held.authorization.empty()) {
    if (ours)
      soup_message_headers_replace(headers, "Authorization", held.authorization.c_str());
    else if (const char* sent = soup_message_headers_get_one(headers, "Authorization");
             sent && held.authorization == sent)
      soup_message_headers_remove(headers, "Authorization");
  }
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

gboolean on_message(WebKitWebExtension*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), access_message) != 0) return FALSE;
  take(webkit_user_message_get_parameters(message));
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  take(const_cast<GVariant*>(data));
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(on_message), nullptr);
}

#include "shell/gtk/page_scheme.hpp"

#include <memory>
#include <string>
#include <utility>

#include "app/page_serving.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace kestrova::shell::gtk {

namespace {

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& options = *static_cast<const ShellOptions*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The policy follows the server in use when the document is asked for:
  // after a change of server, the page loads a new document to follow it.
  const std::string server = options.media_server ? options.media_server() : std::string();
  auto response = app::serve_page_request(options.context.assets, uri ? uri : "", server);

  const auto size = static_cast<gint64>(response.body.size());
  auto body = std::make_unique<std::string>(std::move(response.body));
  const char* start = body->data();
  const auto length = body->size();
  const GObjectPtr<GBytes, &g_bytes_unref> bytes(
      g_bytes_new_with_free_func(start, length, &destroy_owned<std::string>, body.release()));
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));

  const GObjectPtr<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const ShellOptions& options) {
  const std::string scheme(app::page_scheme);
  // The context keeps only the pointer; the options outlive it.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_page_request, const_cast<ShellOptions*>(&options),
                                         nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace kestrova::shell::gtk

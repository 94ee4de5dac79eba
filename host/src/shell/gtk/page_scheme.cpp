#include "shell/gtk/page_scheme.hpp"

#include <memory>
#include <string>
#include <utility>

#include <sys/socket.h>

#include <gio/gunixinputstream.h>

#include "app/page_serving.hpp"
#include "bridge/piece_channel.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace kestrova::shell::gtk {

namespace {

// A streamed call: the response is read from one end of a local socket
// pair while the command writes its pieces into the other, so the list
// reaches the page as it is made, and never as one script string.
void answer_streamed(WebKitURISchemeRequest* request, app::StreamedCall call, const ShellOptions& options) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    const GObjectPtr<GError, &g_error_free> error(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "cannot open a stream for the call"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const GObjectPtr<GInputStream> stream(g_unix_input_stream_new(ends[0], TRUE));
  const GObjectPtr<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(stream.get(), -1));
  webkit_uri_scheme_response_set_status(reply.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(reply.get(), "application/x-ndjson");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(app::page_origin).c_str());
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply.get());

  auto channel = bridge::socket_channel(ends[1]);
  bridge::ReplyHandle handle([channel](bool ok, std::string json, std::string_view kind) {
    channel->close(reply_envelope("null", ok, std::move(json), kind));
  });
  // The document that asked is the page's, or the call is refused.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* origin = view ? webkit_web_view_get_uri(view) : nullptr;
  dispatch_page_call(options, origin ? origin : "", std::move(call.name), std::move(call.args), std::move(handle),
                     std::move(channel));
}

// The page has read this far into a streamed call's pieces: an empty answer.
void answer_read(WebKitURISchemeRequest* request, const app::PiecesRead& read) {
  bridge::acknowledge_pieces(read.name, read.bytes);
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new());
  const GObjectPtr<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(stream.get(), 0));
  webkit_uri_scheme_response_set_status(reply.get(), 204, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& options = *static_cast<const ShellOptions*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (auto call = app::streamed_call(uri ? uri : "")) {
    answer_streamed(request, std::move(*call), options);
    return;
  }
  if (auto read = app::pieces_read(uri ? uri : "")) {
    answer_read(request, *read);
    return;
  }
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

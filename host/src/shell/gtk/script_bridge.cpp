// The page side of the bridge: the scripts every page document gets at
// document start, and the transport that carries a page call to
// dispatch_page_call() and its answer back to the page.

#include <memory>
#include <string>
#include <utility>

#include <boost/json/parse.hpp>

#include "shell/gtk/gtk_app.hpp"

namespace kestrova::shell::gtk {

namespace {

constexpr const char* handler_name = "kestrova";
constexpr const char* bridge_world = "kestrova-bridge";

// Shared owner of a script-message reply; the reply object may only be used,
// and released, on the main thread.
struct ScriptReply {
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply(webkit_script_message_reply_ref(reply)), context(JSC_CONTEXT(g_object_ref(context))) {}
  GObjectPtr<WebKitScriptMessageReply, &webkit_script_message_reply_unref> reply;
  GObjectPtr<JSCContext> context;
};

struct PendingReply {
  std::shared_ptr<ScriptReply> target;
  std::string envelope;
};

gboolean deliver_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  const GObjectPtr<JSCValue> value(jsc_value_new_string(pending->target->context.get(), pending->envelope.c_str()));
  webkit_script_message_reply_return_value(pending->target->reply.get(), value.get());
  return G_SOURCE_REMOVE;
}

}  // namespace

GObjectPtr<WebKitUserContentManager> GtkApp::build_content_manager() {
  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  // WebKit's URL patterns do not match custom schemes, so every script is
  // wrapped in a check of the document's own origin instead: top frame of
  // the page origin only, never a foreign document.
  auto add_script = [&](const std::string& body, const char* world) {
    const std::string source = page_origin_guard(body);
    const GObjectPtr<WebKitUserScript, &webkit_user_script_unref> script(
        world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager.get(), script.get());
  };
  add_script(relay_script(handler_name), bridge_world);
  add_script(page_invoke_script(), nullptr);
  if (!spec_.init_script.empty()) add_script(spec_.init_script, nullptr);
  if (spec_.context.config.security.global_scripting_interface) {
    add_script(spec_.context.core_script, nullptr);
    add_script(spec_.context.shell_script, nullptr);
  }
  for (const auto& plugin : spec_.plugins) add_script(plugin.page_script, nullptr);

  webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), handler_name, bridge_world);
  g_signal_connect(manager.get(), (std::string("script-message-with-reply-received::") + handler_name).c_str(),
                   G_CALLBACK(&GtkApp::on_script_message), this);
  return manager;
}

gboolean GtkApp::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   GtkApp* self) {
  auto target = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
  bridge::ReplyHandle handle([target](bool ok, std::string json) {
    // May run on a worker: hand the answer to the main loop, which owns it
    // until it has been delivered.
    auto* pending = new PendingReply{target, reply_envelope(ok, json)};
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_reply, pending,
                               [](gpointer p) { delete static_cast<PendingReply*>(p); });
  });

  std::string name;
  boost::json::value args = boost::json::object();
  if (jsc_value_is_string(value)) {
    g_autofree char* text = jsc_value_to_string(value);
    boost::system::error_code ec;
    auto call = boost::json::parse(text, ec);
    if (const auto* object = ec ? nullptr : call.if_object()) {
      if (const auto* cmd = object->if_contains("cmd"); cmd && cmd->is_string()) name = cmd->get_string();
      if (const auto* a = object->if_contains("args")) args = *a;
    }
  }
  const char* origin = webkit_web_view_get_uri(self->view_);
  dispatch_page_call(self->spec_, origin ? origin : "", std::move(name), std::move(args), std::move(handle));
  return TRUE;
}

}  // namespace kestrova::shell::gtk

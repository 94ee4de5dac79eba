#include "shell/gtk/script_bridge.hpp"

#include <memory>
#include <string>
#include <utility>

#include <boost/json/parse.hpp>

#include "common/stage_log.hpp"
#include "shell/reply_sink.hpp"

namespace kestrova::shell::gtk {

namespace {

constexpr const char* handler_name = "kestrova";
constexpr const char* bridge_world = "kestrova-bridge";

// One script-message reply and the script context its answer is made in.
// Made, answered and released on the main thread only (see reply_sink.hpp).
class ScriptReply final : public MainThreadReply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(reply, retain), context_(context, retain) {}

  void answer(std::string envelope) override {
    // The script string is made from the envelope's bytes in place: far
    // cheaper for a large answer than from a C string, which is measured
    // and copied first.
    auto text = std::make_unique<std::string>(std::move(envelope));
    const char* data = text->data();
    const auto length = text->size();
    GObjectPtr<GBytes, &g_bytes_unref> bytes(
        g_bytes_new_with_free_func(data, length, &destroy_owned<std::string>, text.release()));
    const GObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(context_.get(), bytes.get()));
    // The script string holds a copy: ours goes before WebKit makes the
    // copies it hands to the page, so a large answer is held once less.
    bytes.reset();
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  GObjectPtr<WebKitScriptMessageReply, &webkit_script_message_reply_unref, &webkit_script_message_reply_ref> reply_;
  GObjectPtr<JSCContext> context_;
};

// The call's id as JSON text, taken from the call as the page sent it.
std::string call_id(const boost::json::object* call) {
  const auto* id = call ? call->if_contains("id") : nullptr;
  if (id && id->is_int64()) return std::to_string(id->get_int64());
  if (id && id->is_uint64()) return std::to_string(id->get_uint64());
  return "null";
}

}  // namespace

ScriptBridge::ScriptBridge(const ShellOptions& options)
    : options_(options), manager_(webkit_user_content_manager_new()) {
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
    webkit_user_content_manager_add_script(manager_.get(), script.get());
  };
  add_script(relay_script(handler_name), bridge_world);
  add_script(page_invoke_script(), nullptr);
  if (!options_.init_script.empty()) add_script(options_.init_script, nullptr);
  for (const auto& plugin : options_.plugins) add_script(plugin.page_script, nullptr);

  webkit_user_content_manager_register_script_message_handler_with_reply(manager_.get(), handler_name, bridge_world);
  g_signal_connect(manager_.get(), (std::string("script-message-with-reply-received::") + handler_name).c_str(),
                   G_CALLBACK(&ScriptBridge::on_script_message), this);
}

void ScriptBridge::set_appearance(const std::string& script) {
  if (appearance_) webkit_user_content_manager_remove_script(manager_.get(), appearance_.get());
  const std::string source = page_origin_guard(script);
  appearance_ = GObjectPtr<WebKitUserScript, &webkit_user_script_unref>(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager_.get(), appearance_.get());
}

gboolean ScriptBridge::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                         ScriptBridge* self) {
  const auto received = stage_start();
  boost::json::value call;
  if (jsc_value_is_string(value)) {
    g_autofree char* text = jsc_value_to_string(value);
    boost::system::error_code ec;
    call = boost::json::parse(text, ec);
  }
  const auto* object = call.if_object();
  bridge::ReplyHandle handle(reply_sink(std::make_unique<ScriptReply>(reply, jsc_value_get_context(value)),
                                        call_id(object), &post_to_main_loop<ReplyJob>));

  std::string name;
  boost::json::value args = boost::json::object();
  if (object) {
    if (const auto* cmd = object->if_contains("cmd"); cmd && cmd->is_string()) name = cmd->get_string();
    if (auto* a = call.get_object().if_contains("args")) args = std::move(*a);
  }
  const char* origin = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  dispatch_page_call(self->options_, origin ? origin : "", std::move(name), std::move(args), std::move(handle));
  end_stage("receive", received);
  return TRUE;
}

}  // namespace kestrova::shell::gtk

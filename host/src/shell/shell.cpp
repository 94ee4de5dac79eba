#include "shell/shell.hpp"

#include <utility>

#include "app/page_serving.hpp"

namespace kestrova::shell {

namespace {

constexpr std::string_view facility_prefix = "plugin:";

// Document-start script of the shell facility. Links that would open a new
// window become an open request instead; the web view itself never opens one.
constexpr std::string_view shell_facility_script = R"JS(
(() => {
  const external = /^(https?:|mailto:|tel:)/i;
  document.addEventListener('click', (event) => {
    const link = event.target instanceof Element ? event.target.closest('a[target="_blank"]') : null;
    if (!link || !external.test(link.href)) return;
    event.preventDefault();
    window.__HOST_INTERNALS__.invoke('plugin:shell|open', { path: link.href }).catch(() => {});
  }, true);
})();
)JS";

// Main-world half of the bridge. The page only sees invoke(); the native
// message handler lives in an isolated world that the page cannot touch.
// Payloads cross between the worlds as JSON text in DOM events.
constexpr std::string_view invoke_script = R"JS(
(() => {
  if (window.__HOST_INTERNALS__) return;
  const pending = new Map();
  let next = 1;
  // Event details are "<id>:<JSON text>", so a large reply is parsed once and
  // never escaped again on its way through.
  document.addEventListener('kestrova:reply', (event) => {
    const detail = String(event.detail);
    const colon = detail.indexOf(':');
    const id = Number(detail.slice(0, colon));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const answer = JSON.parse(detail.slice(colon + 1));
    if (answer.ok) call.resolve(answer.value); else call.reject(answer.error);
  });
  const invoke = (cmd, args = {}, options) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    const payload = JSON.stringify({ cmd: String(cmd), args });
    document.dispatchEvent(new CustomEvent('kestrova:invoke', { detail: `${id}:${payload}` }));
  });
  Object.defineProperty(window, '__HOST_INTERNALS__', { value: Object.freeze({ invoke }) });
})();
)JS";

}  // namespace

Plugin shell_facility() { return Plugin{"shell", std::string(shell_facility_script)}; }

Builder Builder::with_defaults() {
  Builder builder;
  builder.handler_ = [](bridge::CommandCall&) { return false; };
  return builder;
}

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::init_script(std::string script) {
  init_script_ = std::move(script);
  return *this;
}

std::optional<std::string> Builder::run(app::AppContext context) && {
  return run_backend(RunSpec{std::move(context), std::move(plugins_), std::move(handler_), std::move(init_script_)});
}

void dispatch_page_call(const RunSpec& spec, std::string_view origin_uri, std::string name, boost::json::value args,
                        bridge::ReplyHandle reply) {
  const bool facility = std::string_view(name).starts_with(facility_prefix);
  if (!app::is_page_origin(origin_uri) || (facility && !spec.context.permissions.allows("main", name))) {
    reply.reject(boost::json::string("Command " + name + " not allowed by ACL"));
    return;
  }
  if (facility) {
    // No facility command is ever granted, so nothing gets here today.
    reply.reject(boost::json::string("Command " + name + " not found"));
    return;
  }
  bridge::CommandCall call{std::move(name), std::move(args), std::move(reply)};
  if (!spec.handler(call)) call.reply.reject(boost::json::string("Command " + call.name + " not found"));
}

std::string reply_envelope(bool ok, std::string_view json) {
  std::string out = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  out += json;
  out += '}';
  return out;
}

std::string page_invoke_script() { return std::string(invoke_script); }

std::string page_origin_guard(std::string_view script) {
  std::string guarded = "if (location.protocol + '//' + location.host === '";
  guarded += app::page_origin;
  guarded += "') {\n";
  guarded += script;
  guarded += "\n}\n";
  return guarded;
}

std::string relay_script(std::string_view handler_name) {
  std::string script = R"JS(
(() => {
  const handler = window.webkit.messageHandlers.HANDLER;
  const answer = (id, reply) => document.dispatchEvent(new CustomEvent('kestrova:reply', { detail: `${id}:${reply}` }));
  document.addEventListener('kestrova:invoke', (event) => {
    const detail = String(event.detail);
    const colon = detail.indexOf(':');
    if (colon < 1) return;  // not a call of ours
    const id = detail.slice(0, colon);
    handler.postMessage(detail.slice(colon + 1)).then(
      (reply) => answer(id, reply),
      (error) => answer(id, JSON.stringify({ ok: false, error: String((error && error.message) || error) })));
  });
})();
)JS";
  script.replace(script.find("HANDLER"), 7, handler_name);
  return script;
}

}  // namespace kestrova::shell

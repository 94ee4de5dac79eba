/*
 * Gathers the application's parts in a builder and hands them to the platform's backend, and holds
 * what a backend needs between page and program: call routing, reply envelopes and page scripts. A
 * call passes the origin and permission checks in dispatch_page_call before the handler sees it;
 * its answer goes back as text built by reply_envelope.
 */
#include "shell/shell.hpp"

#include <string>
#include <utility>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "app/page_serving.hpp"
#include "page_scripts/page_scripts.hpp"

namespace kestrova::shell {

namespace {

constexpr std::string_view plugin_prefix = "plugin:";

}  // namespace

Plugin links_plugin() { return Plugin{"links", std::string(scripts::open_links)}; }

Builder Builder::with_defaults() {
  Builder builder;
  // Takes no call, so dispatch_page_call rejects the name as not found; an empty std::function
  // would throw when called.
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

Builder& Builder::languages(std::vector<std::string> languages) {
  languages_ = std::move(languages);
  return *this;
}

Builder& Builder::certificate_trust(CertificateTrust trust) {
  trust_ = std::move(trust);
  return *this;
}

Builder& Builder::media_server(std::function<std::string()> address) {
  media_server_ = std::move(address);
  return *this;
}

Builder& Builder::theme(ThemeChoice theme) {
  theme_ = std::move(theme);
  return *this;
}

Builder& Builder::server_access(ServerAccessSource access) {
  access_ = std::move(access);
  return *this;
}

Expected<void> Builder::run(app::AppContext context) && {
  // Positional: the order must match the fields of ShellOptions. The members are moved out, so a
  // builder serves one run.
  return run_backend(ShellOptions{std::move(context), std::move(plugins_), std::move(handler_), std::move(init_script_),
                                  std::move(languages_), std::move(trust_), std::move(media_server_), std::move(theme_),
                                  std::move(access_)});
}

std::string appearance_script(Theme theme, DesktopScheme desktop) {
  const boost::json::value values = {{"theme", theme_name(theme)},
                                     {"desktop", scheme_name(desktop)},
                                     {"shown", shows_dark(theme, desktop) ? "dark" : "light"}};
  return scripts::fill_placeholder(scripts::appearance, "THEME_AND_DESKTOP", boost::json::serialize(values));
}

std::string appearance_event_script(DesktopScheme desktop) {
  const boost::json::value detail = {{"desktop", scheme_name(desktop)}};
  return "window.dispatchEvent(new CustomEvent('kestrova:appearance', { detail: " + boost::json::serialize(detail) +
         " }))";
}

void dispatch_page_call(const ShellOptions& options, std::string_view origin_uri, std::string name,
                        boost::json::value args, bridge::ReplyHandle reply,
                        std::shared_ptr<bridge::PieceChannel> pieces) {
  const bool plugin = std::string_view(name).starts_with(plugin_prefix);
  // Permissions are asked only for names starting with "plugin:"; any other name from the page's
  // origin goes straight to the handler.
  if (!app::is_page_origin(origin_uri) || (plugin && !options.context.permissions.allows("main", name))) {
    reply.reject({FailureKind::not_allowed, "Command " + name + " not allowed by ACL"});
    return;
  }
  if (plugin) {
    // No plugin command is ever granted, so nothing gets here today.
    reply.reject({FailureKind::not_found, "Command " + name + " not found"});
    return;
  }
  bridge::CommandCall call{std::move(name), std::move(args), std::move(reply), std::move(pieces)};
  // Name and reply now live in `call`, so a handler that returns false must have left both in
  // place for this rejection.
  if (!options.handler(call)) call.reply.reject({FailureKind::not_found, "Command " + call.name + " not found"});
}

// Wraps the answer where it lies: a command's list comes with room for the
// wrapping reserved, so a large answer is moved along, never copied.
std::string reply_envelope(std::string_view call_id, bool ok, std::string json, std::string_view kind) {
  // Both call_id and json go in unescaped and must already be JSON; an empty json would leave
  // "value": with nothing after it. With id 7, ok and json [1], the result is
  // {"id":7,"ok":true,"value":[1]}.
  std::string head = R"({"id":)";
  head += call_id;
  head += ok ? R"(,"ok":true,"value":)" : R"(,"ok":false,"error":)";
  json.insert(0, head);
  // Kinds are fixed names, nothing to escape.
  if (!ok && !kind.empty()) {
    json += R"(,"kind":")";
    json += kind;
    json += '"';
  }
  json += '}';
  return json;
}

std::string page_invoke_script() { return std::string(scripts::invoke); }

std::string page_origin_guard(std::string_view script) {
  std::string guarded = "if (location.protocol + '//' + location.host === '";
  guarded += app::page_origin;
  guarded += "') {\n";
  guarded += script;
  // The newline before the brace keeps a script that ends in a // comment from swallowing it.
  guarded += "\n}\n";
  return guarded;
}

std::string relay_script(std::string_view handler_name) {
  return scripts::fill_placeholder(scripts::relay, "HANDLER", handler_name);
}

}  // namespace kestrova::shell

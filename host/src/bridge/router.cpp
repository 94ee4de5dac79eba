#include "bridge/router.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "bridge/args.hpp"
#include "client/commands.hpp"
#include "client/connection.hpp"
#include "client/list_stream.hpp"
#include "client/theme_setting.hpp"
#include "runtime/runtime.hpp"

namespace kestrova::bridge {

namespace {

namespace asio = boost::asio;

// What a command ends with: its answer as JSON text, or its rejection.
using Outcome = Expected<std::string, Rejection>;

// Decodes one command's arguments and runs the command with the call's
// settings.
using CommandRunner = asio::awaitable<Outcome> (*)(ArgReader&, const client::ServerSettings&);

Outcome invalid(const ArgReader& args) { return Unexpected(Rejection(FailureKind::invalid_args, *args.error())); }

// A catalogue command's list, or its failure with the kind the client gave it.
Outcome answered(client::CommandResult result) {
  if (!result) {
    const auto kind = result.error().kind;
    return Unexpected(Rejection(kind, std::move(result).error().text));
  }
  return std::move(result).value();
}

asio::awaitable<Outcome> get_files(ArgReader& args, const client::ServerSettings& settings) {
  const auto page_size = args.u64("pageSize");
  if (!args) co_return invalid(args);
  co_return answered(co_await client::get_files(settings, *page_size));
}

asio::awaitable<Outcome> get_people(ArgReader& args, const client::ServerSettings& settings) {
  const auto page = args.u64("page");
  const auto per_page = args.u64("perPage");
  if (!args) co_return invalid(args);
  co_return answered(co_await client::get_people(settings, *page, *per_page));
}

asio::awaitable<Outcome> get_faces(ArgReader& args, const client::ServerSettings& settings) {
  auto uuid = args.text("uuid");
  const auto per_page = args.u64("perPage");
  if (!args) co_return invalid(args);
  co_return answered(co_await client::get_faces(settings, std::move(*uuid), *per_page));
}

asio::awaitable<Outcome> get_traces(ArgReader& args, const client::ServerSettings& settings) {
  auto uuid = args.text("uuid");
  const auto per_page = args.u64("perPage");
  if (!args) co_return invalid(args);
  co_return answered(co_await client::get_traces(settings, std::move(*uuid), *per_page));
}

asio::awaitable<Outcome> search_llm_smart(ArgReader& args, const client::ServerSettings& settings) {
  auto query = args.text("query");
  const auto limit = args.u64("limit");
  if (!args) co_return invalid(args);
  co_return answered(co_await client::search_llm_smart(settings, std::move(*query), *limit));
}

// The connection commands answer with an outcome object, not a rejection:
// a refused key is something to show on the form, not a failed call.

asio::awaitable<Outcome> get_connection(ArgReader& args, const client::ServerSettings&) {
  if (!args) co_return invalid(args);
  co_return client::describe_connection(*client::current_connection());
}

asio::awaitable<Outcome> check_connection(ArgReader& args, const client::ServerSettings&) {
  if (!args) co_return invalid(args);
  co_return client::outcome_json(co_await client::check_connection());
}

// The proxy's access as the form sends it: {user, password, headers: [{name,
// value}]}, where a password or value of null keeps the one in use.
std::optional<client::ProxyAccessEdit> proxy_edit(ArgReader& args) {
  const auto* given = args.optional(
      "proxy", [](const boost::json::value& v) { return v.is_object(); }, "an object");
  if (!given) return std::nullopt;
  const auto& object = given->get_object();
  const auto text_or_keep = [](const boost::json::value* v, std::optional<std::string>& out) {
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = std::string(v->get_string());
    return true;
  };
  client::ProxyAccessEdit edit;
  std::optional<std::string> user;
  const auto* headers = object.if_contains("headers");
  bool fine = text_or_keep(object.if_contains("user"), user) &&
              text_or_keep(object.if_contains("password"), edit.password) && (!headers || headers->is_array());
  edit.user = user.value_or("");
  if (fine && headers) {
    for (const auto& item : headers->get_array()) {
      const auto* header = item.if_object();
      const auto* name = header ? header->if_contains("name") : nullptr;
      client::ProxyAccessEdit::Header read;
      if (!name || !name->is_string() || !text_or_keep(header->if_contains("value"), read.value)) {
        fine = false;
        break;
      }
      read.name = std::string(name->get_string());
      edit.headers.push_back(std::move(read));
    }
  }
  if (!fine) {
    args.reject("proxy", "invalid value: expected {user, password, headers: [{name, value}]}");
    return std::nullopt;
  }
  return edit;
}

asio::awaitable<Outcome> save_connection(ArgReader& args, const client::ServerSettings&) {
  auto server_url = args.text("serverUrl");
  auto api_key = args.text("apiKey");
  auto proxy = proxy_edit(args);
  const auto* clear = args.optional(
      "clearTextAccepted", [](const boost::json::value& v) { return v.is_bool(); }, "a boolean");
  if (!args) co_return invalid(args);
  co_return client::outcome_json(co_await client::save_connection(std::move(*server_url), std::move(*api_key),
                                                                  std::move(proxy), clear && clear->get_bool()));
}

asio::awaitable<Outcome> move_key_to_keyring(ArgReader& args, const client::ServerSettings&) {
  if (!args) co_return invalid(args);
  co_return client::outcome_json(client::move_key_to_keyring());
}

asio::awaitable<Outcome> trust_certificate(ArgReader& args, const client::ServerSettings&) {
  auto address = args.text("address");
  auto sha256 = args.text("sha256");
  if (!args) co_return invalid(args);
  co_return client::outcome_json(client::trust_certificate(*address, *sha256));
}

asio::awaitable<Outcome> forget_certificate(ArgReader& args, const client::ServerSettings&) {
  auto address = args.text("address");
  if (!args) co_return invalid(args);
  co_return client::outcome_json(client::forget_certificate(*address));
}

// The look the person picked: kept for the next start, and carried to the
// window at once. A choice that cannot be kept still holds for this run.
asio::awaitable<Outcome> set_theme(ArgReader& args, const client::ServerSettings&) {
  auto name = args.text("theme");
  if (!args) co_return invalid(args);
  const auto theme = theme_named(*name);
  if (!theme)
    co_return Unexpected(Rejection(FailureKind::invalid_args,
                                   "invalid args `theme` for command `set_theme`: invalid "
                                   "value: `" +
                                       *name + "`, expected light, dark or system"));
  if (auto saved = client::save_theme(*theme); !saved)
    co_return Unexpected(Rejection(FailureKind::internal, "The theme was not kept: " + saved.error()));
  co_return std::string("null");
}

constexpr std::array<std::pair<std::string_view, CommandRunner>, 12> routes = {{
    {"get_files", &get_files},
    {"get_faces", &get_faces},
    {"get_people", &get_people},
    {"get_traces", &get_traces},
    {"search_llm_smart", &search_llm_smart},
    {"get_connection", &get_connection},
    {"check_connection", &check_connection},
    {"save_connection", &save_connection},
    {"move_key_to_keyring", &move_key_to_keyring},
    {"trust_certificate", &trust_certificate},
    {"forget_certificate", &forget_certificate},
    {"set_theme", &set_theme},
}};

// Runs one command; whatever it throws becomes its error text.
asio::awaitable<Outcome> run_guarded(const CommandCall& call, CommandRunner run) {
  try {
    ArgReader args(call.name, call.args);
    // One snapshot for the whole call: settings saved meanwhile are for
    // later calls.
    const auto settings = client::server_settings();
    co_return co_await run(args, *settings);
  } catch (const std::exception& e) {
    co_return Unexpected(
        Rejection(FailureKind::internal, "Command " + call.name + " failed unexpectedly: " + e.what()));
  } catch (...) {
    co_return Unexpected(Rejection(FailureKind::internal, "Command " + call.name + " failed unexpectedly"));
  }
}

// The task boundary: whatever happens inside a command, the call is answered
// exactly once and the worker survives.
asio::awaitable<void> run_task(CommandCall call, CommandRunner run) {
  auto result = co_await run_guarded(call, run);
  if (result)
    call.reply.resolve(std::move(result).value());
  else
    call.reply.reject(result.error());
}

bool is_count(const boost::json::value& value) {
  return value.is_uint64() || (value.is_int64() && value.get_int64() >= 0);
}
std::uint64_t count_of(const boost::json::value& value) {
  return value.is_uint64() ? value.get_uint64() : static_cast<std::uint64_t>(value.get_int64());
}

// get_files with its list in pieces: the reply carries how many files went.
// It may take more files than the page it asks for (`most`), and then
// refuses only an answer past that.
asio::awaitable<void> run_streamed(CommandCall call) {
  Outcome outcome = Unexpected(Rejection(FailureKind::internal, "Command get_files failed unexpectedly"));
  try {
    ArgReader args(call.name, call.args);
    const auto settings = client::server_settings();
    const auto page_size = args.u64("pageSize");
    // What the page takes beyond the page it asks for, from a server that
    // sends more: a first page that comes as the whole library.
    const auto* most = args.optional("most", &is_count, "an unsigned 64-bit integer");
    if (!args) {
      outcome = invalid(args);
    } else {
      auto sent = co_await client::stream_files(*settings, *page_size, *call.pieces, most ? count_of(*most) : 0);
      if (sent)
        outcome = std::to_string(*sent);
      else
        outcome = Unexpected(Rejection(sent.error().kind, sent.error().text));
    }
  } catch (const std::exception& e) {
    outcome =
        Unexpected(Rejection(FailureKind::internal, "Command get_files failed unexpectedly: " + std::string(e.what())));
  } catch (...) {
  }
  if (outcome)
    call.reply.resolve(std::move(outcome).value());
  else
    call.reply.reject(outcome.error());
}

}  // namespace

bool route_command(CommandCall& call) {
  if (call.pieces) {
    // Only the whole library travels in pieces.
    if (call.name != "get_files") return false;
    asio::co_spawn(runtime::pool(), run_streamed(std::move(call)), [](const std::exception_ptr&) {});
    return true;
  }
  for (const auto& [name, run] : routes) {
    if (call.name != name) continue;
    asio::co_spawn(runtime::pool(), run_task(std::move(call), run), [](const std::exception_ptr&) {
      // run_task catches everything itself; an exception here could only come
      // from the frame's allocation, and the dropped reply handle has
      // already rejected the call.
    });
    return true;
  }
  return false;
}

}  // namespace kestrova::bridge

// Arbitrary JSON as a command's argument object, decoded the way each of the
// five commands decodes it. Decoding either yields every parameter or one
// "invalid args" text naming a key the command reads.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "bridge/args.hpp"

namespace {

namespace json = boost::json;
using kestrova::bridge::ArgReader;

// Selects which ArgReader call decode makes for a parameter: u64 or text.
enum class Kind { u64, text };
struct Param {
  std::string_view key;
  Kind kind;
};
// The order of params matters: they are decoded in this order, and the error is expected to name
// the first one that fails.
struct Command {
  std::string_view name;
  std::vector<Param> params;
};

// Has to list the same keys, types and order as the commands themselves, or the checks would
// describe calls that are not made.
const Command commands[] = {
    {"get_files", {{"pageSize", Kind::u64}}},
    {"get_people", {{"page", Kind::u64}, {"perPage", Kind::u64}}},
    {"get_faces", {{"uuid", Kind::text}, {"perPage", Kind::u64}}},
    {"get_traces", {{"uuid", Kind::text}, {"perPage", Kind::u64}}},
    {"search_llm_smart", {{"query", Kind::text}, {"limit", Kind::u64}}},
};

// Aborting is what makes the fuzzer record the input as a crash. The views need not end in a null
// byte, hence the printed lengths, and detail is cut at 400 bytes to keep reports short.
[[noreturn]] void fail(const char* what, std::string_view command, std::string_view detail = {}) {
  std::fprintf(stderr, "%.*s: %s %.*s\n", static_cast<int>(command.size()), command.data(), what,
               static_cast<int>(std::min<std::size_t>(detail.size(), 400)), detail.data());
  std::abort();
}

// Goes on reading after a failure to check that the reader stays failed. For get_faces with
// {"perPage":5}, uuid fails, perPage must then give nothing although it is valid, and the error
// must name uuid.
void decode(const Command& command, const json::value& args) {
  ArgReader reader(command.name, args);
  std::size_t decoded = 0;
  std::optional<std::string_view> failed_key;
  for (const auto& param : command.params) {
    // Taken before the read, since the read itself may put the reader into its failed state.
    const bool had_error = !reader;
    bool got = false;
    if (param.kind == Kind::u64) {
      auto value = reader.u64(param.key);
      got = value.has_value();
      // What was decoded is exactly what the page sent.
      if (got) {
        // A decoded value implies that args is an object holding this key. If not, the lookup
        // throws, which also ends the run as a crash.
        const auto& sent = args.as_object().at(param.key);
        // Boost.JSON stores an integer as signed when it fits and as unsigned only above that
        // range, so both forms have to be compared.
        const bool same = sent.is_uint64() ? sent.get_uint64() == *value
                                           : sent.is_int64() && static_cast<std::uint64_t>(sent.get_int64()) == *value;
        if (!same) fail("decoded a different integer", command.name, param.key);
      }
    } else {
      auto value = reader.text(param.key);
      got = value.has_value();
      if (got && args.as_object().at(param.key).get_string() != *value) fail("decoded other text", command.name);
    }
    if (had_error && got) fail("a parameter decoded after a failure", command.name, param.key);
    if (got)
      ++decoded;
    else if (!failed_key)
      failed_key = param.key;
  }

  if (decoded == command.params.size()) {
    if (!reader || reader.error()) fail("all parameters decoded but the reader failed", command.name);
    return;
  }
  // Each parameter is either counted or can set failed_key, so reaching this point means
  // failed_key holds a value.
  if (reader || !reader.error()) fail("a parameter failed without an error text", command.name);
  const std::string expected =
      "invalid args `" + std::string(*failed_key) + "` for command `" + std::string(command.name) + "`: ";
  // Only the beginning is fixed; the reason after the colon may vary.
  if (!reader.error()->starts_with(expected)) fail("error names the wrong key", command.name, *reader.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Parsed as the window shell parses a page call.
  boost::system::error_code ec;
  // The fuzzer's bytes have no terminator, so the size is passed along. The error code overload
  // lets malformed JSON be skipped, where the throwing one would count as a crash.
  json::value parsed = json::parse(std::string_view(reinterpret_cast<const char*>(data), size), ec);
  if (ec) return 0;

  // Either a bare argument object or a whole call {"cmd": ..., "args": {...}}.
  const json::value* args = &parsed;
  // args points into parsed and copies nothing. Without an "args" member the whole document is
  // used, so the reader also meets arrays, strings and numbers in place of an object.
  if (const auto* object = parsed.if_object())
    if (const auto* inner = object->if_contains("args")) args = inner;
  for (const auto& command : commands) decode(command, *args);
  return 0;
}

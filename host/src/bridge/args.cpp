/*
 * Reads typed arguments out of a command's JSON and words the error when one is missing or of the
 * wrong type. u64 and text go through lookup, which treats an absent key as an error, while
 * optional does its own search because absence is allowed there. A failure is stored in error_,
 * and from then on these reads return nothing, so the first problem is the one kept.
 */
#include "bridge/args.hpp"

#include <boost/json/serialize.hpp>

namespace kestrova::bridge {

namespace {

// "invalid type: string \"500\", expected ..." names what was found.
std::string describe(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return std::string("boolean `") + (value.get_bool() ? "true" : "false") + "`";
    case boost::json::kind::int64:
      return "integer `" + std::to_string(value.get_int64()) + "`";
    case boost::json::kind::uint64:
      return "integer `" + std::to_string(value.get_uint64()) + "`";
    case boost::json::kind::double_:
      return "floating point `" + boost::json::serialize(value) + "`";
    case boost::json::kind::string:
      // Serializing adds the quotes and escapes, so the text 500 shows as "500" and can't be
      // mistaken for a number.
      return "string " + boost::json::serialize(value);
    case boost::json::kind::array:
      return "a sequence";
    case boost::json::kind::object:
      return "a map";
  }
  return "a value";
}

}  // namespace

const boost::json::value* ArgReader::lookup(std::string_view key) {
  if (error_) return nullptr;
  // Arguments that are not an object hold no keys, so the key is reported as missing. A key
  // present with null is returned, and the caller then reports its type.
  const auto* object = args_.if_object();
  const auto* value = object ? object->if_contains(key) : nullptr;
  if (!value) fail(key, "command " + command_ + " missing required key " + std::string(key));
  return value;
}

void ArgReader::fail(std::string_view key, std::string_view reason) {
  error_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

std::optional<std::uint64_t> ArgReader::u64(std::string_view key) {
  const auto* value = lookup(key);
  if (!value) return std::nullopt;
  if (value->is_uint64()) return value->get_uint64();
  // Boost.JSON parses a small number such as 5 as int64, so both integer kinds must be accepted.
  // -1 has the right type but a bad value, while 5.0 is a wrong type.
  if (value->is_int64() && value->get_int64() >= 0) return static_cast<std::uint64_t>(value->get_int64());
  const char* problem = value->is_int64() ? "invalid value: " : "invalid type: ";
  fail(key, problem + describe(*value) + ", expected an unsigned 64-bit integer");
  return std::nullopt;
}

std::optional<std::string> ArgReader::text(std::string_view key) {
  const auto* value = lookup(key);
  if (!value) return std::nullopt;
  if (const auto* s = value->if_string()) return std::string(*s);
  fail(key, "invalid type: " + describe(*value) + ", expected a string");
  return std::nullopt;
}

// A null result can mean an absent key, a JSON null, a failed check or an earlier error; only
// error_ tells them apart.
const boost::json::value* ArgReader::optional(std::string_view key, bool (*check)(const boost::json::value&),
                                              std::string_view expected) {
  if (error_) return nullptr;
  const auto* object = args_.if_object();
  const auto* value = object ? object->if_contains(key) : nullptr;
  if (!value || value->is_null()) return nullptr;
  if (check(*value)) return value;
  fail(key, "invalid type: " + describe(*value) + ", expected " + std::string(expected));
  return nullptr;
}

}  // namespace kestrova::bridge

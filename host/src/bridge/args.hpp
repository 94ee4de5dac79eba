#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrova::bridge {

// Reads a command's arguments one key at a time, in the command's order.
// The first key that fails records the bridge's "invalid args" text; every
// later read yields nothing, so the first failure decides the error.
class ArgReader {
 public:
  ArgReader(std::string_view command, const boost::json::value& args) : command_(command), args_(args) {}

  // A JSON integer from 0 to 2^64-1; no fractions, exponents or strings.
  std::optional<std::uint64_t> u64(std::string_view key);
  // A JSON string.
  std::optional<std::string> text(std::string_view key);
  // A key that may be left out: its value, or null when it is missing. A
  // value of another kind than `check` accepts fails with `expected`.
  const boost::json::value* optional(std::string_view key, bool (*check)(const boost::json::value&),
                                     std::string_view expected);
  // Records a failure of `key` found by the caller.
  void reject(std::string_view key, std::string_view reason) { fail(key, reason); }

  explicit operator bool() const { return !error_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  const boost::json::value* lookup(std::string_view key);
  void fail(std::string_view key, std::string_view reason);

  std::string command_;
  const boost::json::value& args_;
  std::optional<std::string> error_;
};

}  // namespace kestrova::bridge

#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kestrova {

// A variable of the process environment. An empty one counts as unset, so
// `KESTROVA_API_KEY= kestrova-studio` does not wipe a key from elsewhere by
// accident.
inline std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace kestrova

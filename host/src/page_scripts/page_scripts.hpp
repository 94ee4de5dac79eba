#pragma once

// The scripts the host adds to the page's documents, kept as .js files in this
// directory and embedded at build time (tools/asset_gen.cpp --scripts).

#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrova::scripts {

extern const std::string_view open_links;       // target="_blank" links become open requests
extern const std::string_view invoke;           // main-world half of the bridge: __HOST_INTERNALS__.invoke
extern const std::string_view relay;            // isolated-world half of the bridge; placeholder HANDLER
extern const std::string_view server_settings;  // window.__KESTROVA_SERVER__; placeholder SERVER_SETTINGS
extern const std::string_view appearance;       // window.__KESTROVA_APPEARANCE__; placeholder THEME_AND_DESKTOP

// `script` with its one placeholder replaced by `value`.
inline std::string fill_placeholder(std::string_view script, std::string_view placeholder, std::string_view value) {
  const auto at = script.find(placeholder);
  if (at == std::string_view::npos || script.find(placeholder, at + 1) != std::string_view::npos)
    throw std::logic_error("page script without exactly one " + std::string(placeholder));
  std::string out(script);
  out.replace(at, placeholder.size(), value);
  return out;
}

}  // namespace kestrova::scripts

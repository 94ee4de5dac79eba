#pragma once

#include <functional>
#include <string_view>

namespace kestrova::app {

enum class LogLevel { debug, error };

// Host diagnostics go to a sink that is empty by default, so nothing is
// printed unless someone (a test, or KESTROVA_LOG at start-up) installs one.
using LogSink = std::function<void(LogLevel, std::string_view)>;
void set_log_sink(LogSink sink);
void log(LogLevel level, std::string_view message);

}  // namespace kestrova::app

/*
 * Hands each message to one process-wide sink under a mutex held during the call, so a sink must
 * not log itself.
 */
#include "app/log.hpp"

#include <mutex>

namespace kestrova::app {

namespace {
std::mutex sink_mutex;
LogSink& sink() {
  static LogSink instance;
  return instance;
}
}  // namespace

void set_log_sink(LogSink new_sink) {
  std::lock_guard lock(sink_mutex);
  sink() = std::move(new_sink);
}

void log(LogLevel level, std::string_view message) {
  std::lock_guard lock(sink_mutex);
  if (sink()) sink()(level, message);
}

}  // namespace kestrova::app

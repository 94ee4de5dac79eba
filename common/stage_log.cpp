/*
 * Opens the log once, during static initialisation, and appends one flushed line per stage under a
 * lock; the file pointer doubles as the on/off flag.
 */
#include "common/stage_log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kestrova {

namespace {

std::FILE* open_log() {
  const char* path = std::getenv("KESTROVA_STAGE_LOG");
  return path && *path ? std::fopen(path, "a") : nullptr;
}

std::FILE* const log_file = open_log();
std::mutex log_mutex;

}  // namespace

bool stage_log_enabled() { return log_file != nullptr; }

// Call it with the log on, as end_stage does.
void log_stage(std::string_view stage, StageClock::time_point since) {
  // Taken before the lock, so waiting for another thread is not counted.
  const double us = std::chrono::duration<double, std::micro>(StageClock::now() - since).count();
  std::lock_guard lock(log_mutex);
  std::fprintf(log_file, "%.*s %.1f\n", static_cast<int>(stage.size()), stage.data(), us);
  std::fflush(log_file);
}

}  // namespace kestrova

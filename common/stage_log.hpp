#pragma once

// Timings of the stages a command goes through, for the bridge benchmark.
// Off unless KESTROVA_STAGE_LOG names a file when the process starts; then
// every stage appends one line "<stage> <microseconds>" to it. When off, a
// stage costs one test of a flag.

#include <chrono>
#include <string_view>

namespace kestrova {

using StageClock = std::chrono::steady_clock;

bool stage_log_enabled();

// Records the time from `since` to now under `stage`.
void log_stage(std::string_view stage, StageClock::time_point since);

// The start of a stage, or nothing when the log is off.
inline StageClock::time_point stage_start() {
  return stage_log_enabled() ? StageClock::now() : StageClock::time_point{};
}

inline void end_stage(std::string_view stage, StageClock::time_point since) {
  if (stage_log_enabled()) log_stage(stage, since);
}

}  // namespace kestrova

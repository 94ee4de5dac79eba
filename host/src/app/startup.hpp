#pragma once

#include <string>

#include "app/context.hpp"
#include "common/expected.hpp"

namespace kestrova::app {

inline constexpr const char* context_thread_name = "gen-app-context";

using ContextFactory = Expected<AppContext> (*)(AssetSet);

// Runs `create` on a thread of its own, named for the job and with an 8 MiB
// stack, and waits for it. The factory failing, or throwing, is reported, not
// propagated: the error is what to print on standard error before exiting
// with 101.
Expected<AppContext> create_context_on_thread(AssetSet assets, ContextFactory create = &create_context);

}  // namespace kestrova::app

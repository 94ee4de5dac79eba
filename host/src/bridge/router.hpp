#pragma once

#include "bridge/command_call.hpp"

namespace kestrova::bridge {

// Takes a page call whose name is one of the twelve commands (the five
// catalogue commands, the six connection commands and set_theme): moves it into a new
// task on the worker pool and returns true at once. Any other name leaves
// the call untouched and returns false; the shell then rejects it.
bool route_command(CommandCall& call);

}  // namespace kestrova::bridge

#pragma once

// The theme the person chose, kept in settings.json beside the connection.
// It is no secret and not part of the server settings: a command reads it
// once at start-up and saves it whenever the person picks another.

#include <functional>

#include "common/expected.hpp"
#include "common/theme.hpp"

namespace kestrova::client {

// The theme kept in settings.json; the default (following the desktop) when
// the file has none, holds another value, or cannot be read.
Theme stored_theme();

// Keeps `theme` in settings.json and tells the listener, which hears of it
// even when the file cannot be written: the choice then holds for this run.
// The error says why it was not kept.
Expected<void> save_theme(Theme theme);

// Hears every theme saved from now on, on the thread that saves it; set once
// at start-up, before any command runs.
void install_theme_listener(std::function<void(Theme)> listener);

}  // namespace kestrova::client

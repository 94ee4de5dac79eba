#pragma once

namespace kestrova::shell::gtk {

// Whether there is a session bus to ask: DBUS_SESSION_BUS_ADDRESS, or the
// bus socket in XDG_RUNTIME_DIR. Asking GLib for one when there is none
// would make it start a bus of its own for this process.
bool session_bus_reachable();

}  // namespace kestrova::shell::gtk

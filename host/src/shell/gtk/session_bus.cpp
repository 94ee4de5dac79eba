/*
 * Checks only that an address is set or a socket path exists; it does not connect, so a dead bus
 * still counts.
 */
#include "shell/gtk/session_bus.hpp"

#include <filesystem>
#include <system_error>

#include "common/environment.hpp"

namespace kestrova::shell::gtk {

bool session_bus_reachable() {
  if (environment_value("DBUS_SESSION_BUS_ADDRESS")) return true;
  const auto runtime = environment_value("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && std::filesystem::exists(*runtime + "/bus", ec);
}

}  // namespace kestrova::shell::gtk

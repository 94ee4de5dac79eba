#pragma once

// The desktop's light or dark preference, and the look shown from it: GTK's
// dark variant for the menus and dialogs (which WebKit's prefers-color-scheme
// follows too) and the page's own theme.
//
// The preference comes from the settings portal (org.freedesktop.portal.Settings,
// "org.freedesktop.appearance" "color-scheme"), which every desktop with a
// portal answers and whose SettingChanged signal carries later changes. With
// no portal, GNOME's own org.gnome.desktop.interface "color-scheme" is read
// and followed, when that schema is installed. With neither, GTK's own
// preference as the session set it says dark or nothing.

#include <gtk/gtk.h>

#include <functional>

#include "common/theme.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace kestrova::shell::gtk {

class DesktopAppearance {
 public:
  using Changed = std::function<void(DesktopScheme)>;

  // Reads the preference now, then tells `changed` of each change, on the
  // main thread. Needs GTK initialised.
  explicit DesktopAppearance(Changed changed);
  DesktopAppearance(const DesktopAppearance&) = delete;
  DesktopAppearance& operator=(const DesktopAppearance&) = delete;
  ~DesktopAppearance();

  DesktopScheme scheme() const { return scheme_; }

 private:
  bool follow_portal();
  bool follow_gnome();
  void update(DesktopScheme scheme);

  static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer self);
  static void on_gnome_changed(GSettings* settings, const gchar* key, gpointer self);

  Changed changed_;
  DesktopScheme scheme_ = DesktopScheme::unknown;
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  GObjectPtr<GSettings> gnome_;
};

// Shows GTK's dark or light variant for the application's own windows.
void prefer_dark_widgets(bool dark);

}  // namespace kestrova::shell::gtk

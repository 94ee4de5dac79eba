#pragma once

// The window's menu bar: application, File, Edit, View, Window and Help menus
// with their keyboard accelerators.

#include <gtk/gtk.h>

#include "app/context.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace kestrova::shell::gtk {

class Window;

class Menu {
 public:
  // Builds the bar for `window` and adds its accelerators to the window;
  // `window` has its toplevel and view, and both arguments outlive the menu.
  Menu(Window& window, const app::AppContext& context);
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;
  ~Menu() = default;

  // The bar, for the window to pack; it belongs to the window from then on.
  GtkWidget* bar() const { return bar_; }

 private:
  using Action = void (*)(Menu&);
  GtkWidget* add_item(GtkWidget* menu, const char* label, Action action, const char* accelerator = nullptr);
  static GtkWidget* add_submenu(GtkWidget* bar, const char* label);
  GtkWidget* build_bar();

  GtkWindow* gtk_window() const;
  void edit(const char* command) const;
  void show_preferences() const;
  void toggle_fullscreen() const;
  void show_about() const;

  Window& window_;
  const app::AppContext& context_;
  GObjectPtr<GtkAccelGroup> accel_group_;
  GtkWidget* bar_ = nullptr;
};

}  // namespace kestrova::shell::gtk

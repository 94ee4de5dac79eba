// The window's menu bar: application, File, Edit, View, Window and Help menus
// with their keyboard accelerators.

#include <string>

#include "shell/gtk/gtk_app.hpp"

namespace kestrova::shell::gtk {

GtkWidget* GtkApp::add_item(GtkWidget* menu, const char* label, Action action, const char* accelerator) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  if (accelerator) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accelerator, &key, &mods);
    gtk_widget_add_accelerator(item, "activate", accel_group_.get(), key, mods, GTK_ACCEL_VISIBLE);
  }
  if (action) {
    g_object_set_data(G_OBJECT(item), "kestrova-action", reinterpret_cast<gpointer>(action));
    g_signal_connect(
        item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
          reinterpret_cast<Action>(g_object_get_data(G_OBJECT(item), "kestrova-action"))(static_cast<GtkApp*>(self));
        }),
        this);
  } else {
    gtk_widget_set_sensitive(item, FALSE);
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

GtkWidget* GtkApp::add_submenu(GtkWidget* bar, const char* label) {
  GtkWidget* top = gtk_menu_item_new_with_mnemonic(label);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

void GtkApp::edit(GtkApp* self, const char* command) { webkit_web_view_execute_editing_command(self->view_, command); }

GtkWidget* GtkApp::build_menu() {
  accel_group_ = GObjectPtr<GtkAccelGroup>(gtk_accel_group_new());
  gtk_window_add_accel_group(GTK_WINDOW(window_), accel_group_.get());

  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* app = add_submenu(bar, options_.context.config.product_name.c_str());
  add_item(app, ("About " + options_.context.config.product_name).c_str(), [](GtkApp* self) { self->show_about(); });
  gtk_menu_shell_append(GTK_MENU_SHELL(app), gtk_separator_menu_item_new());
  add_item(
      app, "Hide", [](GtkApp* self) { gtk_window_iconify(GTK_WINDOW(self->window_)); }, "<Primary>h");
  add_item(
      app, "_Quit", [](GtkApp*) { gtk_main_quit(); }, "<Primary>q");

  GtkWidget* file = add_submenu(bar, "_File");
  add_item(
      file, "_Close Window", [](GtkApp* self) { gtk_widget_destroy(self->window_); }, "<Primary>w");

  GtkWidget* edit_menu = add_submenu(bar, "_Edit");
  add_item(
      edit_menu, "_Undo", [](GtkApp* self) { edit(self, WEBKIT_EDITING_COMMAND_UNDO); }, "<Primary>z");
  add_item(
      edit_menu, "_Redo", [](GtkApp* self) { edit(self, WEBKIT_EDITING_COMMAND_REDO); }, "<Primary><Shift>z");
  gtk_menu_shell_append(GTK_MENU_SHELL(edit_menu), gtk_separator_menu_item_new());
  add_item(
      edit_menu, "Cu_t", [](GtkApp* self) { edit(self, WEBKIT_EDITING_COMMAND_CUT); }, "<Primary>x");
  add_item(
      edit_menu, "_Copy", [](GtkApp* self) { edit(self, WEBKIT_EDITING_COMMAND_COPY); }, "<Primary>c");
  add_item(
      edit_menu, "_Paste", [](GtkApp* self) { edit(self, WEBKIT_EDITING_COMMAND_PASTE); }, "<Primary>v");
  add_item(
      edit_menu, "Select _All", [](GtkApp* self) { edit(self, WEBKIT_EDITING_COMMAND_SELECT_ALL); }, "<Primary>a");

  GtkWidget* view = add_submenu(bar, "_View");
  add_item(
      view, "Toggle _Full Screen", [](GtkApp* self) { self->toggle_fullscreen(); }, "F11");

  GtkWidget* window = add_submenu(bar, "_Window");
  add_item(
      window, "_Minimize", [](GtkApp* self) { gtk_window_iconify(GTK_WINDOW(self->window_)); }, "<Primary>m");
  add_item(window, "_Zoom", [](GtkApp* self) {
    auto* w = GTK_WINDOW(self->window_);
    gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
  });

  GtkWidget* help = add_submenu(bar, "_Help");
  add_item(help, ("About " + options_.context.config.product_name).c_str(), [](GtkApp* self) { self->show_about(); });
  return bar;
}

void GtkApp::toggle_fullscreen() {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  else
    gtk_window_fullscreen(GTK_WINDOW(window_));
}

void GtkApp::show_about() {
  const auto& package = options_.context.package;
  const std::string version = options_.context.config.version;
  const char* authors[] = {package.authors.c_str(), nullptr};
  gtk_show_about_dialog(GTK_WINDOW(window_), "program-name", package.name.c_str(), "version", version.c_str(),
                        "comments", package.description.c_str(), "authors", authors, nullptr);
}

}  // namespace kestrova::shell::gtk

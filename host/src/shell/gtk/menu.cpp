/*
 * Builds a GTK menu bar and runs its commands against one window. Each item carries a plain
 * function pointer that receives the Menu when the item is activated. From there, editing commands
 * and the Preferences event go to the web view, while window, quit and about commands go to GTK.
 * The signal handlers hold a raw pointer to the Menu, so it must stay alive and in place for as
 * long as its items can be activated.
 */
#include "shell/gtk/menu.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "common/translation.hpp"
#include "shell/gtk/window.hpp"

namespace kestrova::shell::gtk {

Menu::Menu(Window& window, const app::AppContext& context)
    : window_(window), context_(context), accel_group_(gtk_accel_group_new()) {
  // Has to come before build_bar(), which registers its shortcuts in this group. The window takes
  // its own reference to the group.
  gtk_window_add_accel_group(window_.gtk_window(), accel_group_.get());
  bar_ = build_bar();
}

// Appends one item to `menu` and hands it back, still owned by that menu. A null `accelerator`
// gives no shortcut, and a null `action` gives a greyed-out item.
GtkWidget* Menu::add_item(GtkWidget* menu, const char* label, Action action, const char* accelerator) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  if (accelerator) {
    guint key = 0;
    GdkModifierType mods{};
    // For example, "<Primary><Shift>z" yields the key z with Control and Shift as modifiers.
    gtk_accelerator_parse(accelerator, &key, &mods);
    gtk_widget_add_accelerator(item, "activate", accel_group_.get(), key, mods, GTK_ACCEL_VISIBLE);
  }
  if (action) {
    // One handler serves all items, so each item keeps its own function here. This works only
    // because Action is a plain function pointer: a lambda with captures would not convert to it.
    g_object_set_data(G_OBJECT(item), "kestrova-action", reinterpret_cast<gpointer>(action));
    g_signal_connect(
        item, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
          reinterpret_cast<Action>(g_object_get_data(G_OBJECT(item), "kestrova-action"))(*static_cast<Menu*>(self));
        }),
        this);
  } else {
    gtk_widget_set_sensitive(item, FALSE);
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

// Returns the inner menu rather than the bar's entry, because the inner menu is what add_item()
// must append to.
GtkWidget* Menu::add_submenu(GtkWidget* bar, const char* label) {
  GtkWidget* top = gtk_menu_item_new_with_mnemonic(label);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

GtkWidget* Menu::build_bar() {
  GtkWidget* bar = gtk_menu_bar_new();
  const std::string about = fill(tr("About {product}"), {{"product", context_.config.product_name}});
  GtkWidget* app = add_submenu(bar, context_.config.product_name.c_str());
  add_item(app, about.c_str(), [](Menu& self) { self.show_about(); });
  gtk_menu_shell_append(GTK_MENU_SHELL(app), gtk_separator_menu_item_new());
  add_item(
      app, tr("_Preferences…"), [](Menu& self) { self.show_preferences(); }, "<Primary>comma");
  gtk_menu_shell_append(GTK_MENU_SHELL(app), gtk_separator_menu_item_new());
  add_item(
      app, tr("Hide"), [](Menu& self) { gtk_window_iconify(self.gtk_window()); }, "<Primary>h");
  // The application is reached through the toplevel, which therefore has to be attached to one by
  // the time this runs.
  add_item(
      app, tr("_Quit"),
      [](Menu& self) { g_application_quit(G_APPLICATION(gtk_window_get_application(self.gtk_window()))); },
      "<Primary>q");

  GtkWidget* file = add_submenu(bar, tr("_File"));
  // Destroying the toplevel directly emits no "delete-event", so a handler for that signal does
  // not run on this path.
  add_item(
      file, tr("_Close Window"), [](Menu& self) { gtk_widget_destroy(GTK_WIDGET(self.gtk_window())); }, "<Primary>w");

  GtkWidget* edit_menu = add_submenu(bar, tr("_Edit"));
  add_item(
      edit_menu, tr("_Undo"), [](Menu& self) { self.edit(WEBKIT_EDITING_COMMAND_UNDO); }, "<Primary>z");
  add_item(
      edit_menu, tr("_Redo"), [](Menu& self) { self.edit(WEBKIT_EDITING_COMMAND_REDO); }, "<Primary><Shift>z");
  gtk_menu_shell_append(GTK_MENU_SHELL(edit_menu), gtk_separator_menu_item_new());
  add_item(
      edit_menu, tr("Cu_t"), [](Menu& self) { self.edit(WEBKIT_EDITING_COMMAND_CUT); }, "<Primary>x");
  add_item(
      edit_menu, tr("_Copy"), [](Menu& self) { self.edit(WEBKIT_EDITING_COMMAND_COPY); }, "<Primary>c");
  add_item(
      edit_menu, tr("_Paste"), [](Menu& self) { self.edit(WEBKIT_EDITING_COMMAND_PASTE); }, "<Primary>v");
  add_item(
      edit_menu, tr("Select _All"), [](Menu& self) { self.edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); }, "<Primary>a");

  GtkWidget* view = add_submenu(bar, tr("_View"));
  add_item(
      view, tr("Toggle _Full Screen"), [](Menu& self) { self.toggle_fullscreen(); }, "F11");

  GtkWidget* window = add_submenu(bar, tr("_Window"));
  add_item(
      window, tr("_Minimize"), [](Menu& self) { gtk_window_iconify(self.gtk_window()); }, "<Primary>m");
  add_item(window, tr("_Zoom"), [](Menu& self) {
    auto* w = self.gtk_window();
    gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
  });

  GtkWidget* help = add_submenu(bar, tr("_Help"));
  add_item(help, about.c_str(), [](Menu& self) { self.show_about(); });
  return bar;
}

GtkWindow* Menu::gtk_window() const { return window_.gtk_window(); }

void Menu::edit(const char* command) const { webkit_web_view_execute_editing_command(window_.view(), command); }

// The page owns the Preferences form; it listens for this event in its own
// script world.
void Menu::show_preferences() const {
  // The length -1 marks the script as null-terminated, the null world name selects the page's main
  // world, and without a callback the result is dropped.
  webkit_web_view_evaluate_javascript(window_.view(), "window.dispatchEvent(new CustomEvent('kestrova:preferences'))",
                                      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Reads the state from GDK instead of keeping a flag, so full screen entered or left through the
// window manager is taken into account.
void Menu::toggle_fullscreen() const {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk_window()));
  // The GdkWindow is null until the toplevel is realized; that case counts as not full screen.
  if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
    gtk_window_unfullscreen(gtk_window());
  else
    gtk_window_fullscreen(gtk_window());
}

void Menu::show_about() const {
  const auto& package = context_.package;
  const std::string version = context_.config.version;
  // GTK expects a null-terminated array; the authors text goes in as a single entry, however many
  // names it holds.
  const char* authors[] = {package.authors.c_str(), nullptr};
  gtk_show_about_dialog(gtk_window(), "program-name", package.name.c_str(), "version", version.c_str(), "comments",
                        tr(package.description.c_str()), "authors", authors, nullptr);
}

}  // namespace kestrova::shell::gtk

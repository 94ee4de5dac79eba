#pragma once

// The program's one window: the menu bar above a web view that shows the
// page's own origin and nothing else.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "shell/gtk/menu.hpp"
#include "shell/gtk/script_bridge.hpp"
#include "shell/shell.hpp"

namespace kestrova::shell::gtk {

class Window {
 public:
  // Builds the window, its menu bar and its web view in `web_context`;
  // nothing shows before show(). `options` and `settings` outlive the window.
  Window(const ShellOptions& options, const app::WindowSettings& settings, WebKitWebContext* web_context,
         bool automation);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() = default;

  // Shows the window and loads the page into it.
  void show();

  // The look for every document from now on; with `tell_page`, the page
  // shown now hears of the desktop's preference at once too.
  void show_appearance(Theme theme, DesktopScheme desktop, bool tell_page);

  // The toplevel; nullptr once it is destroyed.
  GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
  WebKitWebView* view() const { return view_; }

 private:
  void set_icon();

  static void on_window_destroyed(GtkWidget*, Window* self);
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, Window*);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   Window*);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, Window* self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, Window*);
  static void on_view_close(WebKitWebView*, Window* self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, Window*);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, Window*);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, Window*);

  const ShellOptions& options_;
  ScriptBridge bridge_;
  std::optional<Menu> menu_;
  bool load_reported_ = false;
  // Widgets belong to GTK: the window to its list of toplevels, the view to
  // the window. window_ is cleared when the window is destroyed.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace kestrova::shell::gtk

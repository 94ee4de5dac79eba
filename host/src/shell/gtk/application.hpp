#pragma once

// The GTK 3 + WebKitGTK 4.1 application behind run_backend(): one window with
// a menu bar and a web view. Private to shell/gtk/, the only place in the
// program that includes GTK or WebKit headers. Everything runs on the GTK main
// thread except the reply sinks, which hop back to it.
//
//   gtk_app.cpp        window, web context, navigation policy, automation
//   rendering.cpp      CPU or GPU painting, chosen at start-up
//   menu.cpp           the menu bar and its actions
//   page_scheme.cpp    the page's own URI scheme
//   script_bridge.cpp  page scripts and the page-call transport

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/rendering.hpp"
#include "shell/shell.hpp"

namespace kestrova::shell::gtk {

class GtkApp {
 public:
  explicit GtkApp(ShellOptions options);

  Expected<void> run();

 private:
  const app::WindowSettings& settings() const { return options_.context.config.windows.front(); }

  void choose_painting();
  void build_web_context();
  void build_window();
  void set_icon();

  // menu.cpp
  using Action = void (*)(GtkApp*);
  GtkWidget* build_menu();
  GtkWidget* add_item(GtkWidget* menu, const char* label, Action action, const char* accelerator = nullptr);
  static GtkWidget* add_submenu(GtkWidget* bar, const char* label);
  static void edit(GtkApp* self, const char* command);
  void toggle_fullscreen();
  void show_about();

  // script_bridge.cpp
  GObjectPtr<WebKitUserContentManager> build_content_manager();
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    GtkApp* self);

  // page_scheme.cpp
  static void on_page_request(WebKitURISchemeRequest* request, gpointer data);

  static void on_window_destroyed(GtkWidget*, GtkApp* self);
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, GtkApp*);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   GtkApp*);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, GtkApp* self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, GtkApp*);
  static void on_view_close(WebKitWebView*, GtkApp* self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, GtkApp*);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, GtkApp* self);

  ShellOptions options_;
  bool automation_ = false;
  Painting painting_ = Painting::gpu;
  bool load_reported_ = false;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<GtkAccelGroup> accel_group_;
  // Widgets belong to GTK: the window to its list of toplevels, the view to
  // the window. window_ is cleared when the window is destroyed.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace kestrova::shell::gtk

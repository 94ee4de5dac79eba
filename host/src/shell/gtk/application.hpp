#pragma once

// The GTK 3 + WebKitGTK 4.1 backend behind run_backend(). Private to
// shell/gtk/, the only place in the program that includes GTK or WebKit
// headers. Everything runs on the GTK main thread except the reply sinks,
// which hop back to it.
//
//   application    the GtkApplication: single instance, painting, the web
//                  context, automation, the event loop
//   window         the one window and its web view, navigation policy, keys
//   menu           the menu bar and its actions
//   page_scheme    the page's own URI scheme
//   script_bridge  page scripts and the page-call transport
//   rendering      CPU or GPU painting, chosen at start-up
//   appearance     the desktop's light or dark preference, GTK's dark variant

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/gtk/appearance.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/rendering.hpp"
#include "shell/gtk/window.hpp"
#include "shell/shell.hpp"

namespace kestrova::shell::gtk {

// One GtkApplication with the program's one window. On a session bus the
// application is unique: a second launch asks the first to present its window
// and ends.
class Application {
 public:
  explicit Application(ShellOptions options);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application() = default;

  // Runs until the window closes or the application quits; in a second
  // launch, only until the first instance has been asked to present itself.
  Expected<void> run();

 private:
  const app::WindowSettings& window_settings() const { return options_.context.config.windows.front(); }

  // A GtkApplication with our handlers; no id makes it non-unique and keeps
  // it off the session bus.
  GObjectPtr<GtkApplication> new_application(const char* id);
  void register_application();

  void choose_painting();
  void build_web_context();
  void allow_trusted_certificates(WebKitWebContext* context);
  // The chosen theme and the desktop's preference, on the main thread: GTK's
  // variant now, the page's at once when the desktop changed (a new choice
  // came from the page itself) and in every later document.
  void follow_appearance();
  void show_appearance(bool desktop_changed);

  static void on_startup(GApplication*, Application* self);
  static void on_activate(GApplication*, Application* self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, Application* self);

  ShellOptions options_;
  bool automation_ = false;
  Painting painting_ = Painting::gpu;
  GObjectPtr<GtkApplication> application_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::unique_ptr<Window> window_;
  Theme theme_ = Theme::system;
  std::unique_ptr<DesktopAppearance> desktop_;
};

}  // namespace kestrova::shell::gtk

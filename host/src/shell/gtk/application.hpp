#pragma once

// The GTK 3 + WebKitGTK 4.1 backend behind run_backend(). Private to
// shell/gtk/, the only place in the program that includes GTK or WebKit
// headers. Everything runs on the GTK main thread except the reply sinks,
// which hop back to it.
//
//   application    start-up: painting, the web context, automation, the event loop
//   window         the one window and its web view, navigation policy, keys
//   menu           the menu bar and its actions
//   page_scheme    the page's own URI scheme
//   script_bridge  page scripts and the page-call transport
//   rendering      CPU or GPU painting, chosen at start-up

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/rendering.hpp"
#include "shell/gtk/window.hpp"
#include "shell/shell.hpp"

namespace kestrova::shell::gtk {

class Application {
 public:
  explicit Application(ShellOptions options);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  ~Application() = default;

  Expected<void> run();

 private:
  const app::WindowSettings& window_settings() const { return options_.context.config.windows.front(); }

  void choose_painting();
  void build_web_context();

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, Application* self);

  ShellOptions options_;
  bool automation_ = false;
  Painting painting_ = Painting::gpu;
  GObjectPtr<WebKitWebContext> web_context_;
  std::unique_ptr<Window> window_;
};

}  // namespace kestrova::shell::gtk

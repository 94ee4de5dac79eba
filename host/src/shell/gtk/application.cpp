#include "shell/gtk/application.hpp"

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/log.hpp"
#include "shell/gtk/page_scheme.hpp"

namespace kestrova::shell {

namespace gtk {

namespace {

constexpr unsigned web_process_memory_limit_mb = 200;

}  // namespace

Application::Application(ShellOptions options) : options_(std::move(options)) {}

Expected<void> Application::run() {
  // Command-line arguments are not ours to read, so name the program here:
  // the window class must match the installed .desktop entry.
  g_set_prgname(options_.context.package.package_name.c_str());
  g_set_application_name(options_.context.config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr))
    return Unexpected("cannot open a display; set DISPLAY (for example run under xvfb-run)");
  automation_ = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  choose_painting();
  build_web_context();
  window_ = std::make_unique<Window>(options_, window_settings(), web_context_.get(), automation_);
  window_->show();
  gtk_main();
  return {};
}

void Application::choose_painting() {
  const auto started = std::chrono::steady_clock::now();
  const auto choice = choose_rendering(read_graphics_facts());
  painting_ = choice.painting;
  // Skia rasterises the page's layers on the CPU instead of through GL. WebKit
  // reads this in the web process, which inherits our environment when the
  // first view starts it; a value the user set stays. (Turning accelerated
  // compositing off altogether paints faster still on software GL, but then
  // WebKitWebDriver never answers a screenshot, which the window tests use.)
  // Set on the main thread before the first view and before the worker pool
  // exists, so no thread of ours reads the environment meanwhile.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  if (painting_ == Painting::cpu) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  app::log(app::LogLevel::debug, std::string("rendering: ") + (painting_ == Painting::cpu ? "cpu" : "gpu") + ", " +
                                     choice.reason + " (decided in " + std::to_string(micros) + " us)");
}

void Application::build_web_context() {
  // Ephemeral: the program writes no files and keeps no state between runs.
  const GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new_ephemeral());
  // One local page needs little of WebKit's caches: a low memory limit makes
  // the web process let go of what it no longer shows much earlier than its
  // default (a share of the machine's memory), which keeps a long session
  // small. Nothing is ever killed: there is no kill threshold.
  const GObjectPtr<WebKitMemoryPressureSettings, &webkit_memory_pressure_settings_free> memory(
      webkit_memory_pressure_settings_new());
  webkit_memory_pressure_settings_set_memory_limit(memory.get(), web_process_memory_limit_mb);
  web_context_ = GObjectPtr<WebKitWebContext>(WEBKIT_WEB_CONTEXT(g_object_new(
      WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), "memory-pressure-settings", memory.get(), nullptr)));
  auto* context = web_context_.get();
  // The page comes from the host itself: no resource is worth keeping for
  // another document.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(context, options_.context.assets);

  if (automation_) {
    // Only a WebDriver session sets this variable when it launches us.
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&Application::on_automation_started), this);
  }
}

void Application::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, Application* self) {
  const GObjectPtr<WebKitApplicationInfo, &webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), self->options_.context.config.product_name.c_str());
  const auto& v = self->options_.context.package.version;
  webkit_application_info_set_version(info.get(), static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                      static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, Application* app) -> WebKitWebView* {
                     return app->window_ ? app->window_->view() : nullptr;
                   }),
                   self);
}

}  // namespace gtk

Expected<void> run_backend(ShellOptions options) {
  gtk::Application app(std::move(options));
  return app.run();
}

}  // namespace kestrova::shell

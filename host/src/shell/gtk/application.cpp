#include "shell/gtk/application.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/log.hpp"
#include "common/environment.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/server_access.hpp"
#include "shell/gtk/session_bus.hpp"

namespace kestrova::shell {

namespace gtk {

namespace {

constexpr unsigned web_process_memory_limit_mb = 200;

// Whether a process owns `name` on the session bus. Asks the bus instead of
// registering to find out: only g_application_run unregisters an application,
// so one registered just to look could not be put aside cleanly.
bool owned_on_session_bus(const std::string& name) {
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  const GObjectPtr<GVariant, &g_variant_unref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

}  // namespace

Application::Application(ShellOptions options) : options_(std::move(options)) {}

Expected<void> Application::run() {
  // Command-line arguments are not ours to read, so name the program here:
  // the window's class (both halves of WM_CLASS) and its Wayland app id are
  // the application id, which is the installed desktop entry's name.
  const auto& id = options_.context.config.identifier;
  g_set_prgname(id.c_str());
  g_set_application_name(options_.context.config.product_name.c_str());
  // Before the application's start-up, which would end the process with
  // status 1 when there is no display.
  if (!gtk_init_check(nullptr, nullptr))
    return Unexpected("cannot open a display; set DISPLAY (for example run under xvfb-run)");
  // After initialisation, which sets the class to the name with a capital.
  gdk_set_program_class(id.c_str());
  automation_ = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  register_application();
  if (const int status = g_application_run(G_APPLICATION(application_.get()), 0, nullptr); status != 0)
    return Unexpected("the application ended with status " + std::to_string(status));
  return {};
}

GObjectPtr<GtkApplication> Application::new_application(const char* id) {
  GObjectPtr<GtkApplication> application(gtk_application_new(id, G_APPLICATION_DEFAULT_FLAGS));
  g_signal_connect(application.get(), "startup", G_CALLBACK(&Application::on_startup), this);
  g_signal_connect(application.get(), "activate", G_CALLBACK(&Application::on_activate), this);
  return application;
}

// Registering tells the first instance from a later one, which then only
// asks the first to present its window. A WebDriver session needs a window
// of its own, so under automation beside a running instance, and when the
// bus refuses, the application runs on its own instead.
void Application::register_application() {
  const auto& id = options_.context.config.identifier;
  const bool unique = session_bus_reachable() && !(automation_ && owned_on_session_bus(id));
  application_ = new_application(unique ? id.c_str() : nullptr);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application_.get()), nullptr, &error)) {
    app::log(app::LogLevel::debug, std::string("application: not unique, registering failed: ") + error->message);
    g_clear_error(&error);
    application_ = new_application(nullptr);
  } else if (g_application_get_is_remote(G_APPLICATION(application_.get()))) {
    app::log(app::LogLevel::debug, "application: presenting the instance already running");
  } else if (!unique) {
    app::log(app::LogLevel::debug, "application: not unique");
  }
}

// The first instance only, once.
void Application::on_startup(GApplication*, Application* self) {
  self->choose_painting();
  self->follow_appearance();
  self->build_web_context();
}

// The first launch opens the window; every later one brings it to the front.
void Application::on_activate(GApplication*, Application* self) {
  if (self->window_) {
    if (auto* window = self->window_->gtk_window()) gtk_window_present(window);
    return;
  }
  self->window_ =
      std::make_unique<Window>(self->options_, self->window_settings(), self->web_context_.get(), self->automation_);
  self->show_appearance(false);
  // The application runs as long as its window.
  gtk_application_add_window(self->application_.get(), self->window_->gtk_window());
  self->window_->show();
}

void Application::follow_appearance() {
  theme_ = options_.theme.at_start;
  const auto started = std::chrono::steady_clock::now();
  desktop_ = std::make_unique<DesktopAppearance>([this](DesktopScheme) { show_appearance(true); });
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  app::log(app::LogLevel::debug, "appearance: theme " + std::string(theme_name(theme_)) + ", the desktop's read in " +
                                     std::to_string(micros) + " us");
  show_appearance(false);
  if (!options_.theme.subscribe) return;
  // The subscription lasts as long as the process, and so does the
  // application: it is only left at the process's end, and the main loop
  // runs no job after that.
  options_.theme.subscribe([this](Theme theme) {
    // Told on a worker thread; GTK and WebKit are touched on the main thread only.
    struct Chosen {
      Application* self;
      Theme theme;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          const auto* chosen = static_cast<Chosen*>(data);
          chosen->self->theme_ = chosen->theme;
          chosen->self->show_appearance(false);
          return G_SOURCE_REMOVE;
        },
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the idle source owns it and deletes it.
        new Chosen{this, theme}, &destroy_owned<Chosen>);
  });
}

void Application::show_appearance(bool desktop_changed) {
  const auto desktop = desktop_ ? desktop_->scheme() : DesktopScheme::unknown;
  prefer_dark_widgets(shows_dark(theme_, desktop));
  if (window_) window_->show_appearance(theme_, desktop, desktop_changed);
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
  // exists, so no thread of ours reads the environment meanwhile. The tiles
  // are rasterised by a few threads of WebKit's; a value the user set for
  // their number stays too.
  std::string threads;
  if (painting_ == Painting::cpu) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    const auto count = std::to_string(cpu_painting_threads(std::thread::hardware_concurrency()));
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    setenv("WEBKIT_SKIA_CPU_PAINTING_THREADS", count.c_str(), 0);
    threads = ", " + environment_value("WEBKIT_SKIA_CPU_PAINTING_THREADS").value_or(count) + " painting threads";
  }
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  app::log(app::LogLevel::debug, std::string("rendering: ") + (painting_ == Painting::cpu ? "cpu" : "gpu") + ", " +
                                     choice.reason + threads + " (decided in " + std::to_string(micros) + " us)");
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
  register_page_scheme(context, options_);
  // The language the page speaks, for what WebKit words itself (its media
  // controls, form validation) and for navigator.languages.
  if (!options_.languages.empty()) {
    std::vector<const gchar*> languages;
    for (const auto& language : options_.languages) languages.push_back(language.c_str());
    languages.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, languages.data());
  }

  allow_trusted_certificates(context);
  serve_server_access(context, options_.access);

  if (automation_) {
    // Only a WebDriver session sets this variable when it launches us.
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&Application::on_automation_started), this);
  }
}

namespace {

void allow_certificate(WebKitWebContext* context, const HostCertificate& trusted) {
  ErrorSlot error;
  const GObjectPtr<GTlsCertificate> certificate(
      g_tls_certificate_new_from_pem(trusted.certificate.pem.c_str(), -1, error.out()));
  if (!certificate) {
    app::log(app::LogLevel::error, "a trusted certificate cannot be read: " + error.message());
    return;
  }
  webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), trusted.host.c_str());
}

// A certificate trusted on a worker thread, for the web view on the main one.
struct TrustedJob {
  GObjectPtr<WebKitWebContext> context;
  HostCertificate trusted;

  void run() const { allow_certificate(context.get(), trusted); }
};

}  // namespace

// The page loads thumbnails and video straight from the server: a
// certificate the person trusted for the client is trusted for those loads
// too, now and whenever one is trusted later. (WebKit cannot take one back:
// a forgotten certificate is refused by the web view from the next start.)
void Application::allow_trusted_certificates(WebKitWebContext* context) {
  for (const auto& trusted : options_.trust.at_start) allow_certificate(context, trusted);
  if (!options_.trust.subscribe) return;
  // The subscription lives as long as the process, and so does this reference.
  auto* kept = WEBKIT_WEB_CONTEXT(g_object_ref(context));
  options_.trust.subscribe([kept](HostCertificate trusted) {
    // Told on a worker thread; WebKit is touched on the main thread only.
    post_to_main_loop(std::make_unique<TrustedJob>(TrustedJob{{kept, retain}, std::move(trusted)}));
  });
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

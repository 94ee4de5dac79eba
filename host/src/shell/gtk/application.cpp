#include "shell/gtk/gtk_app.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/log.hpp"
#include "app/page_serving.hpp"

namespace kestrova::shell {

namespace gtk {

namespace {

constexpr unsigned web_process_memory_limit_mb = 200;

}  // namespace

GtkApp::GtkApp(ShellOptions options) : options_(std::move(options)) {}

Expected<void> GtkApp::run() {
  // Command-line arguments are not ours to read, so name the program here:
  // the window class must match the installed .desktop entry.
  g_set_prgname(options_.context.package.package_name.c_str());
  g_set_application_name(options_.context.config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr))
    return Unexpected("cannot open a display; set DISPLAY (for example run under xvfb-run)");
  automation_ = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  choose_painting();
  build_web_context();
  build_window();
  gtk_widget_show_all(window_);
  webkit_web_view_load_uri(view_, std::string(app::page_origin).c_str());
  gtk_main();
  return {};
}

void GtkApp::choose_painting() {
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

void GtkApp::build_web_context() {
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
  webkit_web_context_register_uri_scheme(context, std::string(app::page_scheme).c_str(), &GtkApp::on_page_request, this,
                                         nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app::page_scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app::page_scheme).c_str());

  if (automation_) {
    // Only a WebDriver session sets this variable when it launches us.
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&GtkApp::on_automation_started), this);
  }
}

void GtkApp::build_window() {
  const auto& window = settings();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), window.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window_), window.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), window.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window_), window.closable);
  if (!window.position) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  set_icon();
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkApp::on_window_destroyed), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&GtkApp::on_key_press), this);

  const auto manager = build_content_manager();
  const GObjectPtr<WebKitSettings> web_settings(webkit_settings_new());
  webkit_settings_set_enable_javascript(web_settings.get(), window.javascript_enabled);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings.get(), FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(web_settings.get(), FALSE);
  // The page routes in place and never goes back to another document.
  webkit_settings_set_enable_page_cache(web_settings.get(), FALSE);
#ifdef KESTROVA_DEVTOOLS
  webkit_settings_set_enable_developer_extras(web_settings.get(), window.devtools.value_or(true));
#else
  webkit_settings_set_enable_developer_extras(web_settings.get(), window.devtools.value_or(false));
#endif
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
                                       manager.get(), "settings", web_settings.get(), "is-controlled-by-automation",
                                       automation_, nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkApp::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&GtkApp::on_create), this);
  g_signal_connect(view_, "close", G_CALLBACK(&GtkApp::on_view_close), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkApp::on_permission_request), this);
  if (std::getenv("KESTROVA_REPORT_LOAD"))  // for the start-up benchmark
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkApp::on_load_changed), this);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* menu = build_menu();
  gtk_box_pack_start(GTK_BOX(box), menu, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_grab_focus(GTK_WIDGET(view_));

  // The inner size is the page's: the menu bar comes on top of it.
  gtk_widget_show_all(menu);
  int menu_height = 0;
  gtk_widget_get_preferred_height(menu, nullptr, &menu_height);
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(window.width),
                              static_cast<int>(window.height) + menu_height);
}

void GtkApp::set_icon() {
  const auto& icon = options_.context.default_window_icon;
  if (icon.rgba.empty()) return;
  const GObjectPtr<GBytes, &g_bytes_unref> bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  const GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  gtk_window_set_icon(GTK_WINDOW(window_), pixbuf.get());
}

void GtkApp::on_window_destroyed(GtkWidget*, GtkApp* self) {
  self->window_ = nullptr;
  gtk_main_quit();
}

// Let the page see keys before the menu accelerators do; WebKit hands back
// the keys the page did not use, and those then reach the menu.
gboolean GtkApp::on_key_press(GtkWidget* widget, GdkEventKey* event, GtkApp*) {
  if (!gtk_window_propagate_key_event(GTK_WINDOW(widget), event)) gtk_window_activate_key(GTK_WINDOW(widget), event);
  return TRUE;
}

gboolean GtkApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  GtkApp*) {
  const char* uri = nullptr;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);  // the program has one window
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      uri = webkit_uri_request_get_uri(
          webkit_response_policy_decision_get_request(WEBKIT_RESPONSE_POLICY_DECISION(decision)));
      break;
    default:
      return FALSE;
  }
  // Only the page's own origin may be shown, in the window or in a frame.
  if (uri && app::is_page_origin(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void GtkApp::on_load_changed(WebKitWebView*, WebKitLoadEvent event, GtkApp* self) {
  if (event != WEBKIT_LOAD_FINISHED || self->load_reported_) return;
  self->load_reported_ = true;
  std::printf("load-finished\n");
  std::fflush(stdout);
}

GtkWidget* GtkApp::on_create(WebKitWebView*, WebKitNavigationAction*, GtkApp*) { return nullptr; }

void GtkApp::on_view_close(WebKitWebView*, GtkApp* self) {
  if (self->window_) gtk_widget_destroy(self->window_);
}

gboolean GtkApp::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, GtkApp*) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, GtkApp* self) {
  const GObjectPtr<WebKitApplicationInfo, &webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), self->options_.context.config.product_name.c_str());
  const auto& v = self->options_.context.package.version;
  webkit_application_info_set_version(info.get(), static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                      static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, GtkApp* app) { return app->view_; }), self);
}

}  // namespace gtk

Expected<void> run_backend(ShellOptions options) {
  gtk::GtkApp app(std::move(options));
  return app.run();
}

}  // namespace kestrova::shell

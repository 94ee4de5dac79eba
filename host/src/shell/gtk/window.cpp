#include "shell/gtk/window.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/page_serving.hpp"
#include "shell/gtk/context_menu.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/server_access.hpp"

namespace kestrova::shell::gtk {

Window::Window(const ShellOptions& options, const app::WindowSettings& settings, WebKitWebContext* web_context,
               bool automation)
    : options_(options), bridge_(options) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), settings.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window_), settings.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), settings.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window_), settings.closable);
  if (!settings.position) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  set_icon();
  g_signal_connect(window_, "destroy", G_CALLBACK(&Window::on_window_destroyed), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&Window::on_key_press), this);

  const GObjectPtr<WebKitSettings> web_settings(webkit_settings_new());
  webkit_settings_set_enable_javascript(web_settings.get(), settings.javascript_enabled);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings.get(), FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(web_settings.get(), FALSE);
  // The page routes in place and never goes back to another document.
  webkit_settings_set_enable_page_cache(web_settings.get(), FALSE);
#ifdef KESTROVA_DEVTOOLS
  webkit_settings_set_enable_developer_extras(web_settings.get(), settings.devtools.value_or(true));
#else
  webkit_settings_set_enable_developer_extras(web_settings.get(), settings.devtools.value_or(false));
#endif
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       bridge_.content_manager(), "settings", web_settings.get(),
                                       "is-controlled-by-automation", automation, nullptr));
  bridge_.serve(view_);
  // Focus lands on the view at start-up, before the page's document is
  // attached beneath it; with the window's name a screen reader says where
  // it is instead of nothing.
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(view_)), settings.title.c_str());
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&Window::on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&Window::on_create), this);
  g_signal_connect(view_, "close", G_CALLBACK(&Window::on_view_close), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&Window::on_permission_request), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&Window::on_context_menu), this);
  // A login challenge is answered only for the server's origin, with the
  // login the person gave for its proxy; every other one is refused.
  g_signal_connect(view_, "authenticate",
                   G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request, Window* self) {
                     return answer_challenge(request, self->options_.access);
                   }),
                   this);
  // The page never downloads: a download would write a file under a name
  // the server suggests, from a URL that carries the key.
  g_signal_connect(web_context, "download-started", G_CALLBACK(&Window::on_download_started), this);
  if (std::getenv("KESTROVA_REPORT_LOAD"))  // for the start-up benchmark
    g_signal_connect(view_, "load-changed", G_CALLBACK(&Window::on_load_changed), this);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* bar = menu_.emplace(*this, options_.context).bar();
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_grab_focus(GTK_WIDGET(view_));

  // The inner size is the page's: the menu bar comes on top of it.
  gtk_widget_show_all(bar);
  int menu_height = 0;
  gtk_widget_get_preferred_height(bar, nullptr, &menu_height);
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(settings.width),
                              static_cast<int>(settings.height) + menu_height);
}

void Window::show() {
  gtk_widget_show_all(window_);
  webkit_web_view_load_uri(view_, std::string(app::page_origin).c_str());
}

void Window::show_appearance(Theme theme, DesktopScheme desktop, bool tell_page) {
  bridge_.set_appearance(appearance_script(theme, desktop));
  if (!view_) return;
  // What the view shows before the page's first paint: the page's own
  // surface in either look (--kv-surface in its style sheet), so that opening
  // the window never flashes white.
  const GdkRGBA surface =
      shows_dark(theme, desktop) ? GdkRGBA{0x20 / 255.0, 0x21 / 255.0, 0x24 / 255.0, 1.0} : GdkRGBA{1.0, 1.0, 1.0, 1.0};
  webkit_web_view_set_background_color(view_, &surface);
  if (!tell_page) return;
  webkit_web_view_evaluate_javascript(view_, appearance_event_script(desktop).c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void Window::set_icon() {
  const auto& icon = options_.context.default_window_icon;
  if (icon.rgba.empty()) return;
  const GObjectPtr<GBytes, &g_bytes_unref> bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  const GObjectPtr<GdkPixbuf> pixbuf(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  gtk_window_set_icon(GTK_WINDOW(window_), pixbuf.get());
}

// Leaving its application, the window ends it.
void Window::on_window_destroyed(GtkWidget*, Window* self) { self->window_ = nullptr; }

// Let the page see keys before the menu accelerators do; WebKit hands back
// the keys the page did not use, and those then reach the menu.
gboolean Window::on_key_press(GtkWidget* widget, GdkEventKey* event, Window*) {
  if (!gtk_window_propagate_key_event(GTK_WINDOW(widget), event)) gtk_window_activate_key(GTK_WINDOW(widget), event);
  return TRUE;
}

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  Window*) {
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

void Window::on_load_changed(WebKitWebView*, WebKitLoadEvent event, Window* self) {
  if (event != WEBKIT_LOAD_FINISHED || self->load_reported_) return;
  self->load_reported_ = true;
  std::printf("load-finished\n");
  std::fflush(stdout);
}

GtkWidget* Window::on_create(WebKitWebView*, WebKitNavigationAction*, Window*) { return nullptr; }

void Window::on_view_close(WebKitWebView*, Window* self) {
  if (self->window_) gtk_widget_destroy(self->window_);
}

gboolean Window::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, Window*) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean Window::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, Window*) {
  // TRUE: nothing is left, so no menu at all.
  return filter_context_menu(menu) ? TRUE : FALSE;
}

void Window::on_download_started(WebKitWebContext*, WebKitDownload* download, Window*) {
  webkit_download_cancel(download);
}

}  // namespace kestrova::shell::gtk

// GTK 3 + WebKitGTK 4.1 backend of the window shell. This is the only file in
// the program that includes GTK or WebKit headers; everything runs on the
// GTK main thread except the reply sinks, which hop back to it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <boost/json/parse.hpp>

#include "app/page_serving.hpp"
#include "shell/shell.hpp"

namespace kestrova::shell {

namespace {

// The name is used in three places that must agree: the relay script, the handler registration and
// the detail of the signal in build_content_manager.
constexpr const char* handler_name = "kestrova";
// Name of the separate script world in which the relay script runs and the message handler is
// registered. Scripts added with a null world run in the page's own world, where this handler is
// not visible.
constexpr const char* bridge_world = "kestrova-bridge";

// Move-only owner of a GObject reference.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  explicit GObjectPtr(T* object) : object_(object) {}
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  // Swapping hands the old reference to `other`, whose destructor releases it. For a temporary, as
  // in build_web_context, that is the end of the statement; self-assignment changes nothing.
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() {
    // A default-built or moved-from owner holds null, which g_object_unref does not accept.
    if (object_) g_object_unref(object_);
  }
  T* get() const { return object_; }

 private:
  T* object_ = nullptr;
};

// Shared owner of a script-message reply; the reply object may only be used,
// and released, on the main thread.
struct ScriptReply {
  // Both arguments are only borrowed from the signal emission, so it takes a reference to each.
  // That lets the answer come after on_script_message has returned.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply(webkit_script_message_reply_ref(reply)), context(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  // A copy would release the same two references twice; sharing goes through std::shared_ptr
  // instead.
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// One answer on its way to the main loop. Its share of `target` keeps the reply and the context
// alive until deliver_reply has used them.
struct PendingReply {
  std::shared_ptr<ScriptReply> target;
  std::string envelope;
};

// Runs on the main thread and turns the envelope into a JavaScript string in the context the
// message came from. It does not free `pending`: the destroy notify given to
// g_main_context_invoke_full does, after this returns.
gboolean deliver_reply(gpointer data) {
  auto* pending = static_cast<PendingReply*>(data);
  JSCValue* value = jsc_value_new_string(pending->target->context, pending->envelope.c_str());
  webkit_script_message_reply_return_value(pending->target->reply, value);
  g_object_unref(value);
  // An answer is delivered once, so the source must not fire again.
  return G_SOURCE_REMOVE;
}

class GtkApp {
 public:
  explicit GtkApp(RunSpec spec) : spec_(std::move(spec)) {}

  // Blocks until the main loop quits. Returns an error text if no display can be opened, and
  // nullopt after a normal run. The order matters: GTK must be initialised before any widget is
  // made, build_window needs the web context, and the load comes last so that the scheme handler,
  // scripts and signals are in place for the first page.
  std::optional<std::string> run() {
    // Command-line arguments are not ours to read, so name the program here:
    // the window class must match the installed .desktop entry.
    g_set_prgname(spec_.context.package.package_name.c_str());
    g_set_application_name(spec_.context.config.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return "cannot open a display; set DISPLAY (for example run under xvfb-run)";
    // Read before the two build steps because both use it: the context must allow automation, and
    // the view is marked as controlled by it when constructed.
    automation_ = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
    build_web_context();
    build_window();
    gtk_widget_show_all(window_);
    // The temporary string supplies the terminating NUL that the C call needs and lives until the
    // call returns.
    webkit_web_view_load_uri(view_, std::string(app::page_origin).c_str());
    gtk_main();
    return std::nullopt;
  }

 private:
  // front() needs a non-empty list, so the configuration must hold at least one window; entries
  // after the first are not used here.
  const app::WindowSettings& settings() const { return spec_.context.config.windows.front(); }

  void build_web_context() {
    // Ephemeral: the program writes no files and keeps no state between runs.
    web_context_ = GObjectPtr<WebKitWebContext>(webkit_web_context_new_ephemeral());
    auto* context = web_context_.get();
    // The context keeps `this` as a bare pointer with no destroy notify, so the GtkApp must stay
    // at the same address while pages can still make requests.
    webkit_web_context_register_uri_scheme(context, std::string(app::page_scheme).c_str(), &GtkApp::on_page_request,
                                           this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    // Secure makes WebKit treat the scheme as it does https, for example for mixed content and
    // APIs limited to secure contexts. CORS-enabled lets requests to the scheme take part in
    // cross-origin checks rather than fail outright.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app::page_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app::page_scheme).c_str());

    if (automation_) {
      // Only a WebDriver session sets this variable when it launches us.
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(&GtkApp::on_automation_started), this);
    }
  }

  // Returns a new reference that the caller must release; build_window does so through a
  // GObjectPtr. Everything is added before the view exists, so the first document already gets all
  // the scripts.
  WebKitUserContentManager* build_content_manager() {
    auto* manager = webkit_user_content_manager_new();
    // WebKit's URL patterns do not match custom schemes, so every script is
    // wrapped in a check of the document's own origin instead: top frame of
    // the page origin only, never a foreign document.
    auto add_script = [&](const std::string& body, const char* world) {
      const std::string source = page_origin_guard(body);
      // A null world selects the page's own script world. The two null lists are the URL allow and
      // block patterns, left out because the guard in `source` does that work.
      WebKitUserScript* script =
          world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
                : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(manager, script);
      // The manager holds its own reference to the script.
      webkit_user_script_unref(script);
    };
    // Only the relay goes into the bridge world. The others share the page's world and are added
    // in a fixed order: the invoke script, the optional init script, the optional core and shell
    // scripts, then the plugins.
    add_script(relay_script(handler_name), bridge_world);
    add_script(page_invoke_script(), nullptr);
    if (!spec_.init_script.empty()) add_script(spec_.init_script, nullptr);
    if (spec_.context.config.security.global_scripting_interface) {
      add_script(spec_.context.core_script, nullptr);
      add_script(spec_.context.shell_script, nullptr);
    }
    // Plugin scripts are added whatever global_scripting_interface says.
    for (const auto& plugin : spec_.plugins) add_script(plugin.page_script, nullptr);

    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name, bridge_world);
    // The part after the two colons is the signal detail, so on_script_message sees only messages
    // sent to this handler.
    g_signal_connect(manager, (std::string("script-message-with-reply-received::") + handler_name).c_str(),
                     G_CALLBACK(&GtkApp::on_script_message), this);
    return manager;
  }

  // Builds the window from the outside in: toplevel, then content manager and view, then the box
  // that stacks the menu above the view. The size is set last because it depends on the finished
  // menu.
  void build_window() {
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

    // The view takes its own references to the manager and the settings, so the ones made here can
    // be dropped once it is built.
    GObjectPtr<WebKitUserContentManager> manager(build_content_manager());
    WebKitSettings* web_settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(web_settings, window.javascript_enabled);
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(web_settings, FALSE);
#ifdef KESTROVA_DEVTOOLS
    // The build flag changes only the default. An explicit setting wins in both builds: devtools =
    // false turns the inspector off even with KESTROVA_DEVTOOLS defined.
    webkit_settings_set_enable_developer_extras(web_settings, window.devtools.value_or(true));
#else
    webkit_settings_set_enable_developer_extras(web_settings, window.devtools.value_or(false));
#endif
    // The context, the content manager and the automation flag can be set only at construction, so
    // the view is made with g_object_new and properties rather than changed afterwards. The box
    // takes over its floating reference further down.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                         "user-content-manager", manager.get(), "settings", web_settings,
                                         "is-controlled-by-automation", automation_, nullptr));
    g_object_unref(web_settings);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkApp::on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkApp::on_create), this);
    g_signal_connect(view_, "close", G_CALLBACK(&GtkApp::on_view_close), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkApp::on_permission_request), this);
    if (std::getenv("KESTROVA_REPORT_LOAD"))  // for the start-up benchmark
      g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkApp::on_load_changed), this);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* menu = build_menu();
    // The menu keeps its natural height while the view expands to take the rest of the window.
    gtk_box_pack_start(GTK_BOX(box), menu, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    // With the focus on the view, on_key_press propagates keys to the page first.
    gtk_widget_grab_focus(GTK_WIDGET(view_));

    // The inner size is the page's: the menu bar comes on top of it.
    gtk_widget_show_all(menu);
    int menu_height = 0;
    gtk_widget_get_preferred_height(menu, nullptr, &menu_height);
    // With a configured size of 800 by 600 and a menu 30 pixels high, the window opens at 800 by
    // 630 and the page gets its 600.
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(window.width),
                                static_cast<int>(window.height) + menu_height);
  }

  void set_icon() {
    const auto& icon = spec_.context.default_window_icon;
    if (icon.rgba.empty()) return;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    // The pixels are 8-bit RGBA without padding, so a row takes width * 4 bytes: 128 for a
    // 32-pixel icon, and 4096 for the whole of a 32 by 32 one. `rgba` must hold at least that
    // many.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }

  // --- menu -----------------------------------------------------------------

  using Action = void (*)(GtkApp*);

  // Appends an item to `menu`, which then owns it. An underscore in the label marks the mnemonic:
  // "Cu_t" reads "Cut" with the t underlined. An item without an action is greyed out.
  // accel_group_ must be set before an accelerator is passed.
  GtkWidget* add_item(GtkWidget* menu, const char* label, Action action, const char* accelerator = nullptr) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
    if (accelerator) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(accelerator, &key, &mods);
      gtk_widget_add_accelerator(item, "activate", accel_group_, key, mods, GTK_ACCEL_VISIBLE);
    }
    if (action) {
      // The signal has one user-data slot, which carries the GtkApp, so the function pointer
      // travels on the item itself. The key here and in the callback must be the same.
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

  // Returns the inner menu, to which items are added, not the bar entry that opens it.
  GtkWidget* add_submenu(GtkWidget* bar, const char* label) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(label);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    return menu;
  }

  static void edit(GtkApp* self, const char* command) { webkit_web_view_execute_editing_command(self->view_, command); }

  // Needs window_ to exist. The accelerator group comes first because add_item registers keys with
  // it. The returned bar is not owned by anyone until build_window packs it.
  GtkWidget* build_menu() {
    accel_group_ = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window_), accel_group_);
    g_object_unref(accel_group_);  // the window keeps it

    GtkWidget* bar = gtk_menu_bar_new();
    GtkWidget* app = add_submenu(bar, spec_.context.config.product_name.c_str());
    add_item(app, ("About " + spec_.context.config.product_name).c_str(), [](GtkApp* self) { self->show_about(); });
    gtk_menu_shell_append(GTK_MENU_SHELL(app), gtk_separator_menu_item_new());
    add_item(
        app, "Hide", [](GtkApp* self) { gtk_window_iconify(GTK_WINDOW(self->window_)); }, "<Primary>h");
    // Quit only ends the main loop. Close Window instead destroys the window, and
    // on_window_destroyed then ends the loop.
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
    add_item(help, ("About " + spec_.context.config.product_name).c_str(), [](GtkApp* self) { self->show_about(); });
    return bar;
  }

  // Asks GDK for the current state instead of keeping a flag, so a change made by the window
  // manager is seen too. Before the window is realised there is no GdkWindow, and the call asks
  // for full screen.
  void toggle_fullscreen() {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
      gtk_window_unfullscreen(GTK_WINDOW(window_));
    else
      gtk_window_fullscreen(GTK_WINDOW(window_));
  }

  void show_about() {
    const auto& package = spec_.context.package;
    const std::string version = spec_.context.config.version;
    // The authors property is a null-terminated string array; here the whole authors text is its
    // single entry.
    const char* authors[] = {package.authors.c_str(), nullptr};
    gtk_show_about_dialog(GTK_WINDOW(window_), "program-name", package.name.c_str(), "version", version.c_str(),
                          "comments", package.description.c_str(), "authors", authors, nullptr);
  }

  // --- signals --------------------------------------------------------------

  static void on_window_destroyed(GtkWidget*, GtkApp* self) {
    // Cleared so that on_view_close does not destroy the window a second time.
    self->window_ = nullptr;
    gtk_main_quit();
  }

  // Let the page see keys before the menu accelerators do; WebKit hands back
  // the keys the page did not use, and those then reach the menu.
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, GtkApp*) {
    if (!gtk_window_propagate_key_event(GTK_WINDOW(widget), event)) gtk_window_activate_key(GTK_WINDOW(widget), event);
    // TRUE stops GTK's default handler, which would otherwise offer the same key to the
    // accelerators and the page again.
    return TRUE;
  }

  // Answers a page load or subresource from the assets in spec_. A null URI is passed on as an
  // empty string, so the request still gets a response.
  static void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto response = app::serve_page_request(self->spec_.context.assets, uri ? uri : "");

    // Taken before the body is moved away, since the moved-from string no longer has a reliable
    // size.
    const auto size = static_cast<gint64>(response.body.size());
    // The string moves to the heap so that the GBytes can point straight into it without a copy.
    // The free function deletes it when the last reference to the bytes goes, which may be long
    // after this function returns.
    auto* body = new std::string(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);

    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(reply, value.c_str());
      // Append keeps repeated header names, where a replace would leave only the last one.
      // Content-Type goes into the headers as well as into the response's own field.
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
  }

  // Turns one message from the relay into a dispatch_page_call. Returning TRUE tells WebKit that
  // the reply will be given through the referenced object, possibly later.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    GtkApp* self) {
    auto target = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
    bridge::ReplyHandle handle([target](bool ok, std::string json) {
      // May run on a worker: hand the answer to the main loop, which owns it
      // until it has been delivered.
      auto* pending = new PendingReply{target, reply_envelope(ok, json)};
      // On the thread that is running the main loop this calls deliver_reply at once; from another
      // thread it queues the call. In both cases the last argument frees `pending` afterwards.
      g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_reply, pending,
                                 [](gpointer p) { delete static_cast<PendingReply*>(p); });
    });

    std::string name;
    // The defaults stand for whatever is missing. {"cmd":"x","args":{"n":1}} gives name "x" and
    // those args; a non-string message, bad JSON or a JSON array gives an empty name and {}. The
    // call is dispatched either way.
    boost::json::value args = boost::json::object();
    if (jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      boost::system::error_code ec;
      // With an error code passed in, a syntax error is reported through `ec` instead of an
      // exception, which must not pass through GLib's C frames.
      auto call = boost::json::parse(text, ec);
      g_free(text);
      if (const auto* object = ec ? nullptr : call.if_object()) {
        if (const auto* cmd = object->if_contains("cmd"); cmd && cmd->is_string()) name = cmd->get_string();
        if (const auto* a = object->if_contains("args")) args = *a;
      }
    }
    // The URI of the page in the view, asked from WebKit rather than read from the message. It may
    // be null when nothing is loaded.
    const char* origin = webkit_web_view_get_uri(self->view_);
    dispatch_page_call(self->spec_, origin ? origin : "", std::move(name), std::move(args), std::move(handle));
    return TRUE;
  }

  // Checks a navigation twice, when it is requested and when its response arrives. TRUE means the
  // decision was made here; other decision types return FALSE and get WebKit's default.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, GtkApp* self) {
    // Reports only the first finished load; later navigations and reloads stay silent.
    if (event != WEBKIT_LOAD_FINISHED || self->load_reported_) return;
    self->load_reported_ = true;
    std::printf("load-finished\n");
    // Output to a pipe is block-buffered, so without the flush a waiting reader would not see the
    // line until exit.
    std::fflush(stdout);
  }

  // Null tells WebKit that no new view is made, so a script's attempt to open a window yields
  // none.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, GtkApp*) { return nullptr; }

  // When the page closes itself the window goes too, which ends the main loop through
  // on_window_destroyed.
  static void on_view_close(WebKitWebView*, GtkApp* self) {
    if (self->window_) gtk_widget_destroy(self->window_);
  }

  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, GtkApp*) {
    webkit_permission_request_deny(request);
    // TRUE marks the request as handled, so WebKit applies no default of its own.
    return TRUE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, GtkApp* self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->spec_.context.config.product_name.c_str());
    const auto& v = self->spec_.context.package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // A session asking for a view gets the one already on screen, which was built as controlled by
    // automation; no second view is made.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, GtkApp* app) { return app->view_; }), self);
  }

  // Declared first and so destroyed last: the callbacks read their settings and assets from it
  // through `this`.
  RunSpec spec_;
  bool automation_ = false;
  bool load_reported_ = false;
  GObjectPtr<WebKitWebContext> web_context_;
  GtkWidget* window_ = nullptr;
  // Borrowed, like window_ and accel_group_: the widget tree owns the view, and the pointer is
  // good only while the window exists.
  WebKitWebView* view_ = nullptr;
  GtkAccelGroup* accel_group_ = nullptr;
};

}  // namespace

std::optional<std::string> run_backend(RunSpec spec) {
  // The app lives on this stack frame, and run() does not return before the main loop ends, so the
  // `this` given to the callbacks is valid throughout the loop.
  GtkApp app(std::move(spec));
  return app.run();
}

}  // namespace kestrova::shell

#include "shell/gtk/appearance.hpp"

#include <optional>
#include <string>

#include "app/log.hpp"
#include "shell/gtk/session_bus.hpp"

namespace kestrova::shell::gtk {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* scheme_key = "color-scheme";
constexpr const char* gnome_schema = "org.gnome.desktop.interface";
// A portal that is being started for us answers within this; one that does
// not is taken for none, and the window opens without waiting longer.
constexpr int portal_timeout_ms = 1500;

using Variant = GObjectPtr<GVariant, &g_variant_unref>;

// The portal's value, however many variants wrap it: ReadOne answers (v),
// the older Read ((v)) as a variant in a variant.
std::optional<std::uint32_t> portal_scheme(GVariant* value) {
  Variant inner(g_variant_ref(value));
  while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT)) inner = Variant(g_variant_get_variant(inner.get()));
  if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return g_variant_get_uint32(inner.get());
}

// What one method of the settings portal answered for the appearance's
// colour scheme: the value, or none when there is no portal, it knows no such
// setting, or it has no such method (an older portal has Read only).
struct PortalAnswer {
  std::optional<std::uint32_t> value;
  bool unknown_method = false;
};

PortalAnswer read_portal(GDBusConnection* bus, const char* method) {
  GError* error = nullptr;
  const Variant reply(g_dbus_connection_call_sync(bus, portal_name, portal_path, settings_interface, method,
                                                  g_variant_new("(ss)", appearance_namespace, scheme_key),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, portal_timeout_ms,
                                                  nullptr, &error));
  if (!reply) {
    app::log(app::LogLevel::debug, std::string("appearance: portal ") + method + ": " + error->message);
    const bool unknown = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_error_free(error);
    return {std::nullopt, unknown};
  }
  const Variant value(g_variant_get_child_value(reply.get(), 0));
  return {portal_scheme(value.get())};
}

}  // namespace

DesktopAppearance::DesktopAppearance(Changed changed) : changed_(std::move(changed)) {
  if (follow_portal() || follow_gnome()) return;
  // Neither source: what the session set for GTK (its settings.ini, or a
  // theme named dark) is all there is to go by.
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  scheme_ = dark ? DesktopScheme::dark : DesktopScheme::unknown;
  app::log(app::LogLevel::debug,
           "appearance: no portal and no GNOME setting; GTK says " + std::string(scheme_name(scheme_)));
}

DesktopAppearance::~DesktopAppearance() {
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  if (gnome_) g_signal_handlers_disconnect_by_data(gnome_.get(), this);
}

bool DesktopAppearance::follow_portal() {
  // Asking GLib for a bus where there is none would start one of its own.
  if (!session_bus_reachable()) return false;
  bus_ = GObjectPtr<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus_) return false;
  // A portal that is not there, or does not answer in time, is not asked
  // again.
  auto answer = read_portal(bus_.get(), "ReadOne");
  if (answer.unknown_method) answer = read_portal(bus_.get(), "Read");
  if (!answer.value) return false;
  scheme_ = scheme_from_portal(*answer.value);
  subscription_ = g_dbus_connection_signal_subscribe(bus_.get(), portal_name, settings_interface, "SettingChanged",
                                                     portal_path, appearance_namespace, G_DBUS_SIGNAL_FLAGS_NONE,
                                                     &DesktopAppearance::on_setting_changed, this, nullptr);
  app::log(app::LogLevel::debug, "appearance: the portal says " + std::string(scheme_name(scheme_)));
  return true;
}

bool DesktopAppearance::follow_gnome() {
  // GSettings ends the process when asked for a schema or key that is not
  // installed: look both up first.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, gnome_schema, TRUE);
  if (!schema) return false;
  const bool has_key = g_settings_schema_has_key(schema, scheme_key);
  if (has_key) gnome_ = GObjectPtr<GSettings>(g_settings_new_full(schema, nullptr, nullptr));
  g_settings_schema_unref(schema);
  if (!has_key) return false;
  g_autofree gchar* value = g_settings_get_string(gnome_.get(), scheme_key);
  scheme_ = scheme_from_gnome(value ? value : "");
  g_signal_connect(gnome_.get(), "changed::color-scheme", G_CALLBACK(&DesktopAppearance::on_gnome_changed), this);
  app::log(app::LogLevel::debug, "appearance: GNOME says " + std::string(scheme_name(scheme_)));
  return true;
}

void DesktopAppearance::update(DesktopScheme scheme) {
  if (scheme == scheme_) return;
  scheme_ = scheme;
  app::log(app::LogLevel::debug, "appearance: the desktop now prefers " + std::string(scheme_name(scheme)));
  if (changed_) changed_(scheme);
}

void DesktopAppearance::on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                           GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  GVariant* raw = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &raw);
  const Variant value(raw);
  if (g_strcmp0(space, appearance_namespace) != 0 || g_strcmp0(key, scheme_key) != 0) return;
  if (const auto scheme = portal_scheme(value.get()))
    static_cast<DesktopAppearance*>(self)->update(scheme_from_portal(*scheme));
}

void DesktopAppearance::on_gnome_changed(GSettings* settings, const gchar* key, gpointer self) {
  g_autofree gchar* value = g_settings_get_string(settings, key);
  static_cast<DesktopAppearance*>(self)->update(scheme_from_gnome(value ? value : ""));
}

void prefer_dark_widgets(bool dark) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

}  // namespace kestrova::shell::gtk

// The desktop's colour scheme, which GTK 3 does not follow by itself: the Settings portal's
// "org.freedesktop.appearance color-scheme" (0 no preference, 1 dark, 2 light), else GNOME's
// "org.gnome.desktop.interface color-scheme" ('default', 'prefer-dark', 'prefer-light'), each
// followed as it changes. A window without a theme of its own (and without the application's)
// shows it, and its page's prefers-color-scheme with it. Everything is asynchronous; without a
// session bus, or with neither setting, nothing changes.
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kGnomeSchema = "org.gnome.desktop.interface";
constexpr const char* kColorScheme = "color-scheme";

// The portal's value, within however many variants it comes (Read wraps it twice).
std::optional<bool> portal_dark(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<bool> dark;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const auto scheme = g_variant_get_uint32(inner);
    if (scheme == 1) dark = true;
    if (scheme == 2) dark = false;
  }
  g_variant_unref(inner);
  return dark;
}

std::optional<bool> gnome_dark(GSettings* settings) {
  gchar* scheme = g_settings_get_string(settings, kColorScheme);
  std::optional<bool> dark;
  if (g_strcmp0(scheme, "prefer-dark") == 0) dark = true;
  if (g_strcmp0(scheme, "prefer-light") == 0) dark = false;
  g_free(scheme);
  return dark;
}

}  // namespace

struct ColorSchemeSignals {
  static GtkToolkit* self(gpointer data) { return static_cast<GtkToolkit*>(data); }

  static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (!bus) return;  // no bus, or the toolkit is gone (cancelled)
    auto* toolkit = self(data);
    auto& scheme = toolkit->m_color_scheme;
    scheme.bus = bus;
    scheme.subscription = g_dbus_connection_signal_subscribe(
        bus, kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance,
        G_DBUS_SIGNAL_FLAGS_NONE, on_portal_changed, toolkit, nullptr);
    read(toolkit, "ReadOne");
  }

  static void read(GtkToolkit* toolkit, const char* method) {
    auto& scheme = toolkit->m_color_scheme;
    g_dbus_connection_call(scheme.bus, kPortal, kPortalPath, kSettings, method,
                           g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, scheme.cancel,
                           g_str_equal(method, "ReadOne") ? on_read_one : on_read, toolkit);
  }

  static void on_read_one(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return g_error_free(error);
    // A portal older than ReadOne answers through Read.
    const bool older = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_clear_error(&error);
    if (older) return read(self(data), "Read");
    answered(self(data), reply);
  }

  static void on_read(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    if (!cancelled) answered(self(data), reply);
  }

  // The portal's answer; without one (no portal, or none that knows the setting), GNOME's.
  static void answered(GtkToolkit* toolkit, GVariant* reply) {
    if (reply) {
      toolkit->set_desktop_dark(portal_dark(reply));
      g_variant_unref(reply);
      return;
    }
    auto* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, kGnomeSchema, TRUE) : nullptr;
    const bool known = schema && g_settings_schema_has_key(schema, kColorScheme);
    if (schema) g_settings_schema_unref(schema);
    if (!known) return;
    auto& scheme = toolkit->m_color_scheme;
    scheme.gnome = g_settings_new(kGnomeSchema);
    g_signal_connect(scheme.gnome, "changed::color-scheme", G_CALLBACK(on_gnome_changed), toolkit);
    toolkit->set_desktop_dark(gnome_dark(scheme.gnome));
  }

  static void on_portal_changed(GDBusConnection*, const char*, const char*, const char*,
                                const char*, GVariant* parameters, gpointer data) {
    const char* name_space = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    if (g_str_equal(name_space, kAppearance) && g_str_equal(key, kColorScheme)) {
      self(data)->set_desktop_dark(portal_dark(value));
    }
    g_variant_unref(value);
  }

  static void on_gnome_changed(GSettings* settings, const char*, gpointer data) {
    self(data)->set_desktop_dark(gnome_dark(settings));
  }
};

void GtkToolkit::watch_color_scheme() {
  m_color_scheme.cancel = g_cancellable_new();
  g_bus_get(G_BUS_TYPE_SESSION, m_color_scheme.cancel, ColorSchemeSignals::on_bus, this);
}

void GtkToolkit::stop_watching_color_scheme() {
  auto& scheme = m_color_scheme;
  if (scheme.cancel) {
    g_cancellable_cancel(scheme.cancel);
    g_clear_object(&scheme.cancel);
  }
  if (scheme.subscription) g_dbus_connection_signal_unsubscribe(scheme.bus, scheme.subscription);
  scheme.subscription = 0;
  g_clear_object(&scheme.bus);
  if (scheme.gnome) g_signal_handlers_disconnect_by_data(scheme.gnome, this);
  g_clear_object(&scheme.gnome);
}

void GtkToolkit::set_desktop_dark(std::optional<bool> dark) {
  const bool wanted = dark.value_or(m_toolkit_prefers_dark);
  if (wanted == m_desktop_prefers_dark) return;
  m_desktop_prefers_dark = wanted;
  apply_theme();  // the setting's change notifies the windows that follow the desktop
}

}  // namespace ombrel::platform::gtk

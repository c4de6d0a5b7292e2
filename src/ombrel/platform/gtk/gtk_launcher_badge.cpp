// The application's badge and progress on its launcher entry, through the desktop's launcher
// D-Bus API.
#include <string_view>

#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

// The launcher's object path names the application: its identifier (the desktop entry's name
// without ".desktop"), as a D-Bus path.
std::string launcher_path(std::string_view app_id) {
  constexpr std::string_view kEntry = ".desktop";
  if (app_id.ends_with(kEntry)) app_id.remove_suffix(kEntry.size());
  std::string path;
  for (char c : app_id) {
    const bool separator = c == '.' || c == '-' || c == '/';
    if (separator) {
      if (!path.empty() && path.back() != '/') path += '/';
    } else {
      // Pushed, not assigned: GCC 12 takes `path = "/"` here for an overlapping copy.
      if (path.empty()) path.push_back('/');
      path += g_ascii_isalnum(c) || c == '_' ? c : '_';
    }
  }
  if (!path.empty() && path.back() == '/') path.pop_back();
  return path.empty() ? "/" : path;
}

// The desktop's launcher API: one signal per change, with only the properties that change.
// Without a session bus there is nobody to tell.
void launcher_update(const std::string& app_id, GVariantBuilder* properties) {
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
    g_variant_builder_clear(properties);
    return;
  }
  GError* error = nullptr;
  auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    g_variant_builder_clear(properties);
    return;
  }
  const std::string uri = "application://" + app_id;
  g_dbus_connection_emit_signal(bus, nullptr, launcher_path(app_id).c_str(),
                                "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", uri.c_str(), properties), &error);
  g_clear_error(&error);
  g_object_unref(bus);
}

}  // namespace

void GtkToolkit::set_badge(const std::string& app_id, std::optional<std::int64_t> count,
                           std::optional<std::string>) {
  // The launcher API shows numbers only; a text badge is not shown.
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(!!count));
  launcher_update(app_id, &properties);
}

void GtkToolkit::set_progress(const std::string& app_id, std::optional<double> progress) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "progress",
                        g_variant_new_double(progress.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(!!progress));
  launcher_update(app_id, &properties);
}

}  // namespace ombrel::platform::gtk

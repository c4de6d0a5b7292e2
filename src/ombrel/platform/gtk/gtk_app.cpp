// Requests that concern the whole application rather than one window.
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {

void GtkToolkit::set_application_visible(bool visible) {
  if (!visible) {
    for (const auto& [id, native] : m_windows) {
      if (native.destroyed || !gtk_widget_get_visible(GTK_WIDGET(native.window))) continue;
      gtk_widget_hide(GTK_WIDGET(native.window));
      m_hidden_by_app.insert(id);
    }
    return;
  }
  for (auto id : m_hidden_by_app) {
    if (auto* native = window(id)) gtk_widget_show(GTK_WIDGET(native->window));
  }
  m_hidden_by_app.clear();
}

void GtkToolkit::set_theme(std::optional<Theme> theme) {
  auto* settings = gtk_settings_get_default();
  if (theme) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", *theme == Theme::Dark, nullptr);
  } else {
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  }
}

// A desktop without a Dock lists running applications by their windows (a taskbar, a pager), so
// hiding the application there means hiding every window from them.
void GtkToolkit::set_dock_visibility(bool visible) {
  for (const auto& [id, native] : m_windows) {
    if (native.destroyed) continue;
    if (visible) {
      auto own = m_own_taskbar_hints.find(id);
      if (own == m_own_taskbar_hints.end()) continue;
      gtk_window_set_skip_taskbar_hint(native.window, own->second);
      gtk_window_set_skip_pager_hint(native.window, own->second);
    } else if (m_own_taskbar_hints.try_emplace(id, gtk_window_get_skip_taskbar_hint(native.window))
                   .second) {
      gtk_window_set_skip_taskbar_hint(native.window, TRUE);
      gtk_window_set_skip_pager_hint(native.window, TRUE);
    }
  }
  if (visible) m_own_taskbar_hints.clear();
}

std::optional<bool> GtkToolkit::is_focused(WindowId id) {
  auto* native = window(id);
  if (!native) return std::nullopt;
  return gtk_window_is_active(native->window) != FALSE;
}

void GtkToolkit::focus_window(WindowId id) {
  if (auto* native = window(id)) gtk_window_present(native->window);
}

Result<void> GtkToolkit::release_data_directory(const std::string& directory) {
  auto it = m_contexts.find(directory);
  if (it == m_contexts.end()) return {};
  if (it->second.users > 0) return fail("the data directory is in use");
  // Kept after its last web view (automation): the engine still holds the directory.
  g_object_unref(it->second.context);
  m_contexts.erase(it);
  return {};
}

}  // namespace ombrel::platform::gtk

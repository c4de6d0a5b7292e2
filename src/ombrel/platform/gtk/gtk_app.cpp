// Requests that concern the whole application rather than one window.
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {

void GtkToolkit::set_application_visible(bool visible) {
  for (auto& [_, native] : m_windows) {
    if (native.destroyed) continue;
    auto* widget = GTK_WIDGET(native.window);
    if (!visible && gtk_widget_get_visible(widget)) {
      gtk_widget_hide(widget);
      native.hidden_by_app = true;
    } else if (visible && native.hidden_by_app) {
      gtk_widget_show(widget);
      native.hidden_by_app = false;
    }
  }
  // The loop may not run again before the process ends or waits (a relaunch).
  if (!visible) gdk_display_flush(gdk_display_get_default());
}

void GtkToolkit::set_theme(std::optional<Theme> theme) {
  m_app_theme = theme;
  apply_theme();  // the setting's change notifies the windows
}

// A desktop without a Dock lists running applications by their windows (a taskbar, a pager), so
// hiding the application there means hiding every window from them, later ones included.
void GtkToolkit::set_dock_visibility(bool visible) {
  m_dock_visible = visible;
  for (auto& [_, native] : m_windows) {
    if (!native.destroyed) apply_taskbar(native);
  }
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

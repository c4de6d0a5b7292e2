// A window's identity on the desktop: it belongs to the application, so on X11 it carries the
// application's id, and on Wayland its app_id is the identifier (GTK 3 would give the program's
// name there), which is what the desktop entry is named after: the shell shows the launcher's
// icon for the window and groups the two.
#include <gdk/gdkwayland.h>

#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

// The toplevel exists once the window is mapped, before its first frame is drawn.
void on_map(GtkWidget* widget, gpointer application) {
  auto* gdk = gtk_widget_get_window(widget);
  if (!gdk || !GDK_IS_WAYLAND_WINDOW(gdk)) return;
  gdk_wayland_window_set_application_id(
      gdk, g_application_get_application_id(G_APPLICATION(application)));
}

}  // namespace

void GtkToolkit::join_application(GtkWindow* window) {
  auto* application = this->application();
  if (!application) return;
  gtk_window_set_application(window, application);
  g_signal_connect_after(window, "map", G_CALLBACK(on_map), application);
}

}  // namespace ombrel::platform::gtk

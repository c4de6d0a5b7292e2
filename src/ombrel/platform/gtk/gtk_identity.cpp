// A window's identity on the desktop: it belongs to the application, so on X11 it carries the
// application's id, and on Wayland its app_id is the identifier (GTK 3 would give the program's
// name there), which is what the desktop entry is named after: the shell shows the launcher's
// icon for the window and groups the two. The windows' default icon and the About logo are the
// installed icon theme's under that name, else the product's glyph at every size.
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

bool GtkToolkit::icon_installed() const {
  const auto& name = m_options.app_id;
  return !name.empty() && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str());
}

void GtkToolkit::set_default_icon() {
  if (icon_installed()) {
    gtk_window_set_default_icon_name(m_options.app_id.c_str());
    return;
  }
  GList* list = nullptr;
  for (const auto& icon : m_options.product_icons) list = g_list_append(list, pixbuf_from(icon));
  if (list) gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
}

void GtkToolkit::set_about_logo(GtkAboutDialog* dialog) const {
  if (icon_installed()) {
    gtk_about_dialog_set_logo_icon_name(dialog, m_options.app_id.c_str());
  } else if (!m_options.product_icons.empty()) {
    auto* pixbuf = pixbuf_from(m_options.product_icons.back());
    gtk_about_dialog_set_logo(dialog, pixbuf);
    g_object_unref(pixbuf);
  }
}

}  // namespace ombrel::platform::gtk

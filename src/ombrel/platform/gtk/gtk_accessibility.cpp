// What assistive technologies hear of a web view: its accessible object is named after the
// page's title, so a screen reader announces the page when the focus reaches the view.
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

void on_title(GObject* object, GParamSpec*, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(object);
  const char* title = webkit_web_view_get_title(view);
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(view)), title ? title : "");
}

}  // namespace

void GtkToolkit::name_accessible(WebKitWebView* view) {
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
}

}  // namespace ombrel::platform::gtk

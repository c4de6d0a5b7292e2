// What a browser tab gives a page, connected for each web view: permission prompts,
// notifications, downloads, print and spelling. The decisions are the core's (browser/).
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {

void GtkToolkit::watch_browser_features(WebKitWebView* view) {
  // Context-wide signals once per context, marked on the context itself.
  auto* context = webkit_web_view_get_context(view);
  if (!g_object_get_data(G_OBJECT(context), "ombrel-browser-features")) {
    g_object_set_data(G_OBJECT(context), "ombrel-browser-features", this);
    seed_permissions(context);
    watch_downloads(context);
    set_up_spelling(context);
  }
  watch_permissions(view);
  watch_notifications(view);
  watch_print(view);
}

// The default context outlives this toolkit: what it was given of this one goes with it.
void GtkToolkit::forget_context(WebKitWebContext* context) {
  g_signal_handlers_disconnect_by_data(context, this);
  if (g_object_get_data(G_OBJECT(context), "ombrel-browser-features") == this) {
    g_object_set_data(G_OBJECT(context), "ombrel-browser-features", nullptr);
  }
}

}  // namespace ombrel::platform::gtk

// What a browser tab gives a page, connected for each web context (permission answers,
// downloads, spelling) and each web view (permission prompts, notifications, print). The decisions are the core's (browser/).
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {

void GtkToolkit::watch_browser_features(WebKitWebContext* context) {
  seed_permissions(context);
  watch_downloads(context);
  set_up_spelling(context);
}

void GtkToolkit::watch_browser_features(WebKitWebView* view) {
  watch_permissions(view);
  watch_notifications(view);
  watch_print(view);
}

// A kept context outlives this toolkit: what it was given of this one goes with it.
void GtkToolkit::forget_context(WebKitWebContext* context) {
  g_signal_handlers_disconnect_by_data(context, this);
}

}  // namespace ombrel::platform::gtk

// Web notifications as desktop notifications, each naming the page's site: a click raises the
// page's window and fires the page's `onclick`; the service closing it closes the page's
// notification, and the page's `close()` withdraws the desktop one.
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

// One web notification on the desktop; released once the desktop side can report no more.
struct Shown {
  GtkToolkit* toolkit;
  WebviewId webview;
  WebKitNotification* notification;
  DesktopNotifications::Handle handle = 0;
};

void on_page_closed(WebKitNotification*, gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  shown->toolkit->notifications().close(shown->handle);
}

gboolean on_show(WebKitWebView* view, WebKitNotification* notification, gpointer data) {
  auto* toolkit = static_cast<GtkToolkit*>(data);
  auto shown =
      std::shared_ptr<Shown>(new Shown{toolkit, toolkit->webview_of(view),
                                       WEBKIT_NOTIFICATION(g_object_ref(notification))},
                             [](Shown* shown) {
                               g_signal_handlers_disconnect_by_data(shown->notification, shown);
                               g_object_unref(shown->notification);
                               delete shown;
                             });
  g_signal_connect(notification, "closed", G_CALLBACK(on_page_closed), shown.get());
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  DesktopNotifications::Notification desktop;
  desktop.title = title ? title : "";
  desktop.body = body ? body : "";
  const char* page = webkit_web_view_get_uri(view);
  desktop.site = toolkit->browser().site_of(page ? page : "");
  desktop.actions = {{"default", ""}};
  desktop.on_action = [shown](const std::string& action) {
    if (action != "default") return;
    auto* toolkit = shown->toolkit;
    if (auto* record = toolkit->webview(shown->webview)) {
      if (auto* window = toolkit->window(record->window)) gtk_window_present(window->window);
    }
    webkit_notification_clicked(shown->notification);
  };
  desktop.on_closed = [shown] { webkit_notification_close(shown->notification); };
  shown->handle = toolkit->notifications().show(std::move(desktop));
  return TRUE;
}

}  // namespace

void GtkToolkit::watch_notifications(WebKitWebView* view) {
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show), this);
}

}  // namespace ombrel::platform::gtk

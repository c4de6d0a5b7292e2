// Closing a window and quitting give every page its beforeunload first, as a browser does: a
// page that asks shows the engine's own question, and the user's Stay keeps the window (and the
// program) as it was. A page without a handler, or that the user never touched, agrees at once.
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {

struct LeaveSignals {
  // The page agreed to go (or a WebDriver session closed its browsing context).
  static void on_close(WebKitWebView* view, gpointer data) {
    auto* toolkit = static_cast<GtkToolkit*>(data);
    auto* record = toolkit->webview(toolkit->webview_of(view));
    if (!record) return;
    const auto window = record->window;
    if (!record->leaving) {
      // The session's close: as the close button does, its pages having been driven already.
      if (webkit_web_view_is_controlled_by_automation(view) && toolkit->close_requested(window)) {
        toolkit->destroy_window(window);
      }
      return;
    }
    record->leaving = false;
    for (const auto& [_, other] : toolkit->m_webviews) {
      if (other.leaving && (toolkit->m_quitting || other.window == window)) return;
    }
    if (toolkit->m_quitting) {
      toolkit->terminate();
    } else {
      toolkit->destroy_window(window);
    }
  }
};

void GtkToolkit::watch_close(WebKitWebView* view) {
  g_signal_connect(view, "close", G_CALLBACK(LeaveSignals::on_close), this);
}

bool GtkToolkit::close_requested(WindowId id) {
  if (!window(id)) return false;
  bool prevent = false;
  if (m_handler) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    m_handler->on_window_event(id, event, &prevent);
  }
  return !prevent;
}

void GtkToolkit::close_window(WindowId id) {
  // The user closing a window gives up a quit that a page of theirs stayed through.
  m_quitting = false;
  if (close_requested(id)) leave_pages(id);
}

void GtkToolkit::leave_pages(WindowId id) {
  const auto views = mark_leaving(id);
  if (views.empty() && !m_quitting) destroy_window(id);
  ask_to_leave(views);
}

void GtkToolkit::quit() {
  if (m_loop_ended) return;
  m_quitting = true;
  const auto views = mark_leaving(std::nullopt);
  if (views.empty()) terminate();
  ask_to_leave(views);
}

std::vector<WebKitWebView*> GtkToolkit::mark_leaving(std::optional<WindowId> id) {
  std::vector<WebKitWebView*> views;
  for (auto& [_, record] : m_webviews) {
    if (!record.view || !window(record.window) || (id && record.window != *id)) continue;
    record.leaving = true;
    views.push_back(record.view);
  }
  return views;
}

// "close" comes once a page agrees, at times before try_close returns: the records may go.
void GtkToolkit::ask_to_leave(const std::vector<WebKitWebView*>& views) {
  for (auto* view : views) g_object_ref(view);
  for (auto* view : views) {
    if (webview_of(view)) webkit_web_view_try_close(view);
    g_object_unref(view);
  }
}

}  // namespace ombrel::platform::gtk

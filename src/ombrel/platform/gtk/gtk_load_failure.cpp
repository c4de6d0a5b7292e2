// Failed top-level loads, ended web processes and connectivity: the engine's errors read as a
// LoadError and handed to the web view's handlers, which decide what comes next.
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

// The domain is tested before the code because codes are only unique within their domain. A
// resolver error of any code reads as HostNotFound and a TLS error of any code as Certificate;
// what no case names ends as Other. `error` must not be null.
LoadError load_error(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) return LoadError::HostNotFound;
  if (error->domain == G_TLS_ERROR) return LoadError::Certificate;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return LoadError::ConnectionRefused;
      case G_IO_ERROR_HOST_NOT_FOUND: return LoadError::HostNotFound;
      case G_IO_ERROR_HOST_UNREACHABLE: return LoadError::HostUnreachable;
      case G_IO_ERROR_NETWORK_UNREACHABLE: return LoadError::NetworkUnreachable;
      case G_IO_ERROR_TIMED_OUT: return LoadError::TimedOut;
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED: return LoadError::ConnectionLost;
      case G_IO_ERROR_CANCELLED: return LoadError::Cancelled;
      default: return LoadError::Other;
    }
  }
  // WebKit reports a load it gave up itself in its own domain, not as G_IO_ERROR_CANCELLED;
  // without this test such a load would read as Other.
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
    return LoadError::Cancelled;
  }
  return LoadError::Other;
}

}  // namespace

struct LoadFailureSignals {
  // The answer goes back to WebKit as the signal's result: TRUE says the program dealt with the
  // failure and keeps the engine's error page away, FALSE lets WebKit go on as usual. A view
  // without a record, a URI or a handler therefore gets the engine's behaviour.
  static gboolean report(GtkToolkit* toolkit, WebKitWebView* view, const char* uri,
                         LoadError error) {
    auto* record = toolkit->webview(toolkit->webview_of(view));
    if (!record || !uri || !record->attributes.load_failure_handler) return FALSE;
    return record->attributes.load_failure_handler(uri, error) ? TRUE : FALSE;
  }

  static gboolean on_failed(WebKitWebView* view, WebKitLoadEvent, char* uri, GError* error,
                            gpointer data) {
    return report(static_cast<GtkToolkit*>(data), view, uri, load_error(error));
  }

  // Connected after the handler that accepts the certificates the program trusts.
  static gboolean on_tls_error(WebKitWebView* view, char* uri, GTlsCertificate*,
                               GTlsCertificateFlags, gpointer data) {
    return report(static_cast<GtkToolkit*>(data), view, uri, LoadError::Certificate);
  }

  // The window would keep the dead page's last frame and take no input until something loads.
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    auto* toolkit = static_cast<GtkToolkit*>(data);
    auto* record = toolkit->webview(toolkit->webview_of(view));
    if (!record || !record->attributes.web_process_handler) return;
    const char* current = webkit_web_view_get_uri(view);
    // The view has no URI before its first load, so the configured one stands in, or an empty
    // string. The copy matters: `current` belongs to the view, which the handler may send
    // elsewhere.
    const std::string uri = current ? current : record->attributes.url.value_or("");
    // Crashed is the fallback: a reason other than these two counts as a crash.
    const WebProcessEnd end =
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? WebProcessEnd::OutOfMemory
        : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? WebProcessEnd::Terminated
                                                           : WebProcessEnd::Crashed;
    record->attributes.web_process_handler(end, uri);
  }

  // The monitor signals changes of network, not only the step from offline to online, so handlers
  // can be called again without a loss in between.
  static void on_network(GNetworkMonitor*, gboolean available, gpointer data) {
    if (!available) return;
    auto* toolkit = static_cast<GtkToolkit*>(data);
    std::vector<WebviewId> ids;
    for (const auto& [id, record] : toolkit->m_webviews) {
      if (record.view) ids.push_back(id);
    }
    // By id: a handler may close web views.
    for (auto id : ids) {
      auto* record = toolkit->webview(id);
      if (record && record->attributes.connectivity_handler) {
        record->attributes.connectivity_handler();
      }
    }
  }
};

// Call once for each view. The handlers go with the view, but they hold `this` as a plain pointer,
// so the toolkit must outlive the views.
void GtkToolkit::watch_load_failures(WebKitWebView* view) {
  g_signal_connect(view, "load-failed", G_CALLBACK(LoadFailureSignals::on_failed), this);
  g_signal_connect(view, "load-failed-with-tls-errors",
                   G_CALLBACK(LoadFailureSignals::on_tls_error), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(LoadFailureSignals::on_terminated),
                   this);
  // The monitor is shared by the whole process, so one connection serves all web views. With one
  // per view, three views would make nine handler calls for a single change instead of three.
  if (!m_watching_network) {
    m_watching_network = true;
    g_signal_connect(g_network_monitor_get_default(), "network-changed",
                     G_CALLBACK(LoadFailureSignals::on_network), this);
  }
}

// The default monitor outlives the toolkit, so the connection must be cut before the toolkit goes.
// The flag stays set, and a later watch_load_failures does not connect again.
void GtkToolkit::stop_watching_network() {
  if (m_watching_network) g_signal_handlers_disconnect_by_data(g_network_monitor_get_default(), this);
}

}  // namespace ombrel::platform::gtk

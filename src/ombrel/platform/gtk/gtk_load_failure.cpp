// Failed top-level loads: the engine's error read as a LoadError, the core's plan carried out
// (the failure page as alternate HTML, a retry timer), and retries when the system reports
// connectivity again. A page whose web process ended is loaded again, or, when it keeps ending,
// the failure page stands.
#include "ombrel/offline/failure_page.h"
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

using offline::LoadError;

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
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
    return LoadError::Cancelled;
  }
  return LoadError::Other;
}

struct Retry {
  GtkToolkit* toolkit;
  WebviewId webview;
};

}  // namespace

struct LoadFailureSignals {
  static void retry(NativeWebview& record) {
    if (record.retry_source) g_source_remove(record.retry_source);
    record.retry_source = 0;
    if (auto url = record.recovery.retry_url()) webkit_web_view_load_uri(record.view, url->c_str());
  }

  static gboolean show(GtkToolkit* toolkit, WebKitWebView* view, const char* uri, LoadError error) {
    const auto id = toolkit->webview_of(view);
    auto* record = toolkit->webview(id);
    if (!record || !uri) return FALSE;
    auto plan = record->recovery.on_load_failed(uri, error);
    if (!plan) return FALSE;
    carry_out(toolkit, id, *record, *plan);
    return TRUE;
  }

  static void carry_out(GtkToolkit* toolkit, WebviewId id, NativeWebview& record,
                        const offline::LoadRecovery::Plan& plan) {
    if (record.retry_source) g_source_remove(record.retry_source);
    record.retry_source = 0;
    // Alternate HTML without a base URL: the failure page has an opaque origin, so it holds no
    // grant and reads nothing of the site, while the web view's URL stays the site's.
    const auto page = offline::failure_page(plan.kind, plan.url, toolkit->product_name());
    webkit_web_view_load_alternate_html(record.view, page.c_str(), plan.url.c_str(), nullptr);
    if (plan.retry_after) {
      record.retry_source = g_timeout_add_seconds_full(
          G_PRIORITY_DEFAULT, static_cast<guint>(plan.retry_after->count()),
          [](gpointer data) -> gboolean {
            auto* retry = static_cast<Retry*>(data);
            if (auto* record = retry->toolkit->webview(retry->webview)) {
              record->retry_source = 0;  // this source ends here
              LoadFailureSignals::retry(*record);
            }
            return G_SOURCE_REMOVE;
          },
          new Retry{toolkit, id}, [](gpointer data) { delete static_cast<Retry*>(data); });
    }
  }

  // The page's web process is gone: the window would keep its last frame and take no input. A
  // fresh process takes over with the page loaded again, unless it keeps dying.
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    auto* toolkit = static_cast<GtkToolkit*>(data);
    const auto id = toolkit->webview_of(view);
    auto* record = toolkit->webview(id);
    if (!record) return;
    const char* current = webkit_web_view_get_uri(view);
    const std::string uri = current ? current : record->attributes.url.value_or("");
    if (uri.empty()) return;
    auto plan = record->recovery.on_web_process_gone(uri, std::chrono::steady_clock::now());
    const WebProcessEnd end =
        reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? WebProcessEnd::OutOfMemory
        : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? WebProcessEnd::Terminated
                                                           : WebProcessEnd::Crashed;
    if (record->attributes.web_process_handler) record->attributes.web_process_handler(end, !plan);
    record = toolkit->webview(id);  // the handler may have closed it
    if (!record) return;
    if (plan) {
      carry_out(toolkit, id, *record, *plan);
    } else {
      webkit_web_view_load_uri(view, uri.c_str());
    }
  }

  static gboolean on_failed(WebKitWebView* view, WebKitLoadEvent, char* uri, GError* error,
                            gpointer data) {
    return show(static_cast<GtkToolkit*>(data), view, uri, load_error(error));
  }

  // Connected after the handler that accepts the certificates the program trusts.
  static gboolean on_tls_error(WebKitWebView* view, char* uri, GTlsCertificate*,
                               GTlsCertificateFlags, gpointer data) {
    return show(static_cast<GtkToolkit*>(data), view, uri, LoadError::Certificate);
  }

  static void on_network(GNetworkMonitor*, gboolean available, gpointer data) {
    if (!available) return;
    auto* toolkit = static_cast<GtkToolkit*>(data);
    for (auto& [_, record] : toolkit->m_webviews) {
      if (record.view) retry(record);
    }
  }
};

void GtkToolkit::watch_load_failures(WebKitWebView* view) {
  g_signal_connect(view, "load-failed", G_CALLBACK(LoadFailureSignals::on_failed), this);
  g_signal_connect(view, "load-failed-with-tls-errors",
                   G_CALLBACK(LoadFailureSignals::on_tls_error), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(LoadFailureSignals::on_terminated),
                   this);
  if (!m_watching_network) {
    m_watching_network = true;
    g_signal_connect(g_network_monitor_get_default(), "network-changed",
                     G_CALLBACK(LoadFailureSignals::on_network), this);
  }
}

bool GtkToolkit::note_load_event(NativeWebview& record, WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED: {
      if (!record.recovery.on_load_event(offline::LoadEvent::Started)) return false;
      // Something else is loading: no retry over it.
      if (record.retry_source) g_source_remove(record.retry_source);
      record.retry_source = 0;
      return true;
    }
    case WEBKIT_LOAD_COMMITTED:
      return record.recovery.on_load_event(offline::LoadEvent::Committed);
    case WEBKIT_LOAD_FINISHED:
      return record.recovery.on_load_event(offline::LoadEvent::Finished);
    default:
      return true;
  }
}

void GtkToolkit::stop_load_recovery() {
  if (m_watching_network) g_signal_handlers_disconnect_by_data(g_network_monitor_get_default(), this);
  for (auto& [_, record] : m_webviews) {
    if (record.retry_source) g_source_remove(record.retry_source);
    record.retry_source = 0;
  }
}

}  // namespace ombrel::platform::gtk

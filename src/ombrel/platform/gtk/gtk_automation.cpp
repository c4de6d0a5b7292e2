// Automation sessions: with the switch on, the default web context accepts a WebDriver session
// (the driver starts the program with WEBKIT_INSPECTOR_SERVER set), and the web views of that
// context are the session's browsing contexts.
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {

struct AutomationSignals {
  static GtkToolkit* self(gpointer data) { return static_cast<GtkToolkit*>(data); }

  // The program opens its own windows; a session is given the one it already shows.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    for (auto& [_, record] : self(data)->m_webviews) {
      if (record.view && webkit_web_view_is_controlled_by_automation(record.view)) {
        return record.view;
      }
    }
    return nullptr;
  }

  static void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self(data)->product_name().c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
  }
};

void GtkToolkit::allow_automation(WebKitWebContext* context) {
  if (webkit_web_context_is_automation_allowed(context)) return;
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(AutomationSignals::on_started), this);
}

}  // namespace ombrel::platform::gtk

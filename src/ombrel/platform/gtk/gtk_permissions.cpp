// Permission requests: each request the engine raises goes to the browser handler, which allows,
// denies or has the user asked; the prompt is a dialog over the window. Answers stored earlier
// seed the engine's notification permissions and answer the page's permission queries.
//
// The engine does not say which frame asked. It refuses notification requests of cross-origin
// frames itself, and the other features in a cross-origin frame only when the top-level page
// delegated them (the iframe's `allow`), which makes them the top-level page's requests.
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

using Decision = PermissionDecision;

std::string page_url(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

// Nothing: a request that is never asked for (denied).
std::optional<Permission> permission_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return Permission::Notifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return Permission::Geolocation;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return Permission::ClipboardRead;
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return Permission::PointerLock;
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return Permission::ProtectedMedia;
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return Permission::StorageAccess;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return Permission::ScreenCapture;
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video) return Permission::CameraAndMicrophone;
    return video ? Permission::Camera : Permission::Microphone;
  }
  return std::nullopt;
}

std::optional<Permission> permission_named(BrowserHandler& browser, const char* name) {
  // Push messages come with notifications.
  if (g_strcmp0(name, "push") == 0) return Permission::Notifications;
  return browser.permission_named(name ? name : "");
}

struct Prompt {
  BrowserHandler* browser;
  PermissionRequest request;
  WebKitPermissionRequest* engine_request;
};

}  // namespace

struct PermissionSignals {
  static gboolean on_request(WebKitWebView* view, WebKitPermissionRequest* engine_request,
                             gpointer data) {
    auto* toolkit = static_cast<GtkToolkit*>(data);
    auto& browser = toolkit->browser();
    const auto page = page_url(view);
    // Device names (enumerateDevices) follow the answer for the camera or the microphone.
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(engine_request)) {
      const bool allowed =
          browser.decide_permission({Permission::Camera, page, std::nullopt}) == Decision::Allow ||
          browser.decide_permission({Permission::Microphone, page, std::nullopt}) ==
              Decision::Allow;
      allowed ? webkit_permission_request_allow(engine_request)
              : webkit_permission_request_deny(engine_request);
      return TRUE;
    }
    auto permission = permission_of(engine_request);
    if (!permission) {
      webkit_permission_request_deny(engine_request);
      return TRUE;
    }
    PermissionRequest request{*permission, page, std::nullopt};
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(engine_request)) {
      // An embedded site asks for its own storage. The engine names it by domain; as an origin
      // it takes the top-level page's scheme, so that it compares with origins.
      auto* access = WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(engine_request);
      const char* domain =
          webkit_website_data_access_permission_request_get_requesting_domain(access);
      const auto scheme_end = page.find("://");
      request.origin = scheme_end == std::string::npos || !domain
                           ? std::string()
                           : page.substr(0, scheme_end + 3) + domain;
    }
    switch (browser.decide_permission(request)) {
      case Decision::Allow:
        webkit_permission_request_allow(engine_request);
        return TRUE;
      case Decision::Deny:
        webkit_permission_request_deny(engine_request);
        return TRUE;
      case Decision::Ask:
        break;
    }
    auto* record = toolkit->webview(toolkit->webview_of(view));
    auto* window = record ? toolkit->window(record->window) : nullptr;
    const auto text = browser.permission_prompt(request);
    auto* dialog =
        gtk_message_dialog_new(window ? window->window : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), text.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), browser.text(BrowserText::PromptDeny).c_str(),
                           GTK_RESPONSE_REJECT, browser.text(BrowserText::PromptAllow).c_str(),
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_response),
        new Prompt{&browser, request, WEBKIT_PERMISSION_REQUEST(g_object_ref(engine_request))},
        [](gpointer data, GClosure*) {
          auto* prompt = static_cast<Prompt*>(data);
          g_object_unref(prompt->engine_request);
          delete prompt;
        },
        G_CONNECT_DEFAULT);
    gtk_widget_show(dialog);
    return TRUE;
  }

  // A prompt closed without an answer denies this request and stores nothing.
  static void on_response(GtkDialog* dialog, int response, gpointer data) {
    auto* prompt = static_cast<Prompt*>(data);
    const bool answered = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT;
    const bool allowed = response == GTK_RESPONSE_ACCEPT;
    if (answered) prompt->browser->answer_permission(prompt->request, allowed);
    allowed ? webkit_permission_request_allow(prompt->engine_request)
            : webkit_permission_request_deny(prompt->engine_request);
    gtk_widget_destroy(GTK_WIDGET(dialog));
  }

  static gboolean on_query(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer data) {
    auto* toolkit = static_cast<GtkToolkit*>(data);
    auto& browser = toolkit->browser();
    auto permission = permission_named(browser, webkit_permission_state_query_get_name(query));
    if (!permission) return FALSE;  // the engine's own answer
    auto* origin = webkit_permission_state_query_get_security_origin(query);
    gchar* text = webkit_security_origin_to_string(origin);
    PermissionRequest request{*permission, page_url(view), std::string(text ? text : "")};
    g_free(text);
    WebKitPermissionState state = WEBKIT_PERMISSION_STATE_PROMPT;
    switch (browser.decide_permission(request)) {
      case Decision::Allow:
        state = WEBKIT_PERMISSION_STATE_GRANTED;
        break;
      case Decision::Deny:
        state = WEBKIT_PERMISSION_STATE_DENIED;
        break;
      case Decision::Ask:
        break;
    }
    webkit_permission_state_query_finish(query, state);
    return TRUE;
  }

  // Once per web process: the stored notification answers, so the page sees them at once.
  static void on_initialize_notifications(WebKitWebContext* context, gpointer data) {
    auto* toolkit = static_cast<GtkToolkit*>(data);
    auto origins = [&](bool allowed) {
      GList* list = nullptr;
      for (const auto& origin :
           toolkit->browser().permission_origins(Permission::Notifications, allowed)) {
        list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
      }
      return list;
    };
    GList* allowed = origins(true);
    GList* denied = origins(false);
    webkit_web_context_initialize_notification_permissions(context, allowed, denied);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
    g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  }
};

void GtkToolkit::seed_permissions(WebKitWebContext* context) {
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(PermissionSignals::on_initialize_notifications), this);
}

void GtkToolkit::watch_permissions(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(PermissionSignals::on_request), this);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(PermissionSignals::on_query), this);
}

}  // namespace ombrel::platform::gtk

// Desktop notifications through the freedesktop Notifications service on the session bus: web
// notifications and download reports. Each shown notification reports a chosen action ("default"
// for a click on its body) and its closing by the service; `close` withdraws it. Without a
// session bus or a service nothing is shown and nothing is reported.
//
// Titles and bodies are text, never markup: where the service reads markup they are escaped. A
// page's notification names its site, so that it cannot pass for the program's own. Only the
// service's own signals count, and only for notifications it gave this program.
//
// Main thread.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::platform::gtk {

class DesktopNotifications {
 public:
  using Handle = std::uint64_t;
  struct Notification {
    std::string title;
    std::string body;
    // The page's site ("app.example:8443") for a page's notification; empty for the program's.
    std::string site;
    std::vector<std::pair<std::string, std::string>> actions;  // key, label
    std::function<void(const std::string& action)> on_action;
    std::function<void()> on_closed;
  };

  // `app_name` names the sender; `app_id` is the desktop entry id and the icon's name.
  DesktopNotifications(std::string app_name, std::string app_id);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  Handle show(Notification notification);
  // Withdraws it; its `on_closed` is not called.
  void close(Handle handle);

 private:
  struct Shown {
    Notification notification;
    std::uint32_t id = 0;  // the service's, once it answered
    bool withdrawn = false;
  };
  GDBusConnection* bus();
  void send(const std::shared_ptr<Shown>& shown);
  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer data);
  static void on_owner(GDBusConnection*, const char* name, const char* owner, gpointer data);
  static void on_owner_gone(GDBusConnection*, const char* name, gpointer data);
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* parameters, gpointer data);
  Shown* by_id(std::uint32_t id, Handle* handle);
  void unsubscribe();

  std::string m_app_name;
  std::string m_app_id;
  GDBusConnection* m_bus = nullptr;
  bool m_bus_tried = false;
  GCancellable* m_cancellable = nullptr;
  guint m_watch = 0;
  guint m_subscription = 0;
  // Until the service said whether it reads markup, notifications wait (in order).
  bool m_capabilities_known = false;
  bool m_markup = true;
  std::vector<Handle> m_waiting;
  Handle m_next = 1;
  std::map<Handle, std::shared_ptr<Shown>> m_shown;
};

}  // namespace ombrel::platform::gtk

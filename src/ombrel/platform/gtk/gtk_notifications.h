// Desktop notifications through the freedesktop Notifications service on the session bus: web
// notifications and download reports. Each shown notification reports a chosen action ("default"
// for a click on its body) and its closing by the service; `close` withdraws it. Without a
// session bus or a service nothing is shown and nothing is reported. Main thread.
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
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                        GVariant* parameters, gpointer data);
  Shown* by_id(std::uint32_t id, Handle* handle);

  std::string m_app_name;
  std::string m_app_id;
  GDBusConnection* m_bus = nullptr;
  bool m_bus_tried = false;
  guint m_subscription = 0;
  Handle m_next = 1;
  std::map<Handle, std::shared_ptr<Shown>> m_shown;
};

}  // namespace ombrel::platform::gtk

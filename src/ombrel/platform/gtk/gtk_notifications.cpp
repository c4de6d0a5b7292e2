// The freedesktop Notifications service: Notify, CloseNotification, and the ActionInvoked and
// NotificationClosed signals matched back to what was shown.
#include "ombrel/platform/gtk/gtk_notifications.h"

#include "ombrel/base/log.h"

namespace ombrel::platform::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

auto logger() { return log::get("ombrel::platform::notifications"); }

void withdraw(GDBusConnection* bus, std::uint32_t id) {
  g_dbus_connection_call(bus, kService, kPath, kService, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
}

}  // namespace

DesktopNotifications::DesktopNotifications(std::string app_name, std::string app_id)
    : m_app_name(std::move(app_name)), m_app_id(std::move(app_id)) {}

DesktopNotifications::~DesktopNotifications() {
  if (m_bus) {
    if (m_subscription) g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
    g_object_unref(m_bus);
  }
}

GDBusConnection* DesktopNotifications::bus() {
  if (m_bus_tried) return m_bus;
  m_bus_tried = true;
  GError* error = nullptr;
  m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!m_bus) {
    logger()->warn("no session bus, no notifications: {}", error->message);
    g_error_free(error);
    return nullptr;
  }
  m_subscription =
      g_dbus_connection_signal_subscribe(m_bus, nullptr, kService, nullptr, kPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  return m_bus;
}

DesktopNotifications::Shown* DesktopNotifications::by_id(std::uint32_t id, Handle* handle) {
  for (auto& [key, shown] : m_shown) {
    if (shown->id == id) {
      *handle = key;
      return shown.get();
    }
  }
  return nullptr;
}

DesktopNotifications::Handle DesktopNotifications::show(Notification notification) {
  const Handle handle = m_next++;
  auto* connection = bus();
  if (!connection) return handle;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& [key, label] : notification.actions) {
    g_variant_builder_add(&actions, "s", key.c_str());
    g_variant_builder_add(&actions, "s", label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!m_app_id.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(m_app_id.c_str()));
  }
  auto* parameters =
      g_variant_new("(susssasa{sv}i)", m_app_name.c_str(), 0u, m_app_id.c_str(),
                    notification.title.c_str(), notification.body.c_str(), &actions, &hints, -1);
  auto shown = std::make_shared<Shown>();
  shown->notification = std::move(notification);
  m_shown[handle] = shown;
  g_dbus_connection_call(
      connection, kService, kPath, kService, "Notify", parameters, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Held until the reply: the notification may have been withdrawn by then.
        std::unique_ptr<std::shared_ptr<Shown>> shown(static_cast<std::shared_ptr<Shown>*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) {
          logger()->warn("notification not shown: {}", error->message);
          g_error_free(error);
          return;
        }
        std::uint32_t id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        (*shown)->id = id;
        // Withdrawn before the service answered: close it now.
        if ((*shown)->withdrawn) withdraw(G_DBUS_CONNECTION(source), id);
      },
      new std::shared_ptr<Shown>(shown));
  return handle;
}

void DesktopNotifications::close(Handle handle) {
  auto found = m_shown.find(handle);
  if (found == m_shown.end()) return;
  auto shown = found->second;
  m_shown.erase(found);
  shown->withdrawn = true;
  if (shown->id && m_bus) withdraw(m_bus, shown->id);
}

void DesktopNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*,
                                     const char* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  Handle handle = 0;
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    std::uint32_t id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto* shown = self->by_id(id, &handle);
    if (shown && shown->notification.on_action) shown->notification.on_action(action);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    std::uint32_t id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    if (!self->by_id(id, &handle)) return;
    auto shown = self->m_shown[handle];
    self->m_shown.erase(handle);
    if (shown->notification.on_closed) shown->notification.on_closed();
  }
}

}  // namespace ombrel::platform::gtk

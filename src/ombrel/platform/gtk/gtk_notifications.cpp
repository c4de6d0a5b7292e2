// The freedesktop Notifications service: Notify, CloseNotification, and the ActionInvoked and
// NotificationClosed signals matched back to what was shown. The signals are taken from the
// service's unique name alone: any connection on the bus may emit a signal of that interface.
#include "ombrel/platform/gtk/gtk_notifications.h"

#include <algorithm>

#include "ombrel/base/log.h"

namespace ombrel::platform::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

auto logger() { return log::get("ombrel::platform::notifications"); }

// No reply callback is passed, so a refusal goes unnoticed. The connection is an argument because
// the Notify reply handler calls this when the object may already be gone.
void withdraw(GDBusConnection* bus, std::uint32_t id) {
  g_dbus_connection_call(bus, kService, kPath, kService, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
}

// Valid UTF-8, as the bus requires, and escaped where the service would read markup.
std::string text_for(const std::string& text, bool markup) {
  gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  // With markup set, "R&D" comes out as "R&amp;D"; without it, only broken byte sequences change.
  // The escaping works on the repaired copy, since it expects valid UTF-8.
  gchar* escaped = markup ? g_markup_escape_text(valid, -1) : nullptr;
  std::string out = escaped ? escaped : valid;
  g_free(escaped);
  g_free(valid);
  return out;
}

}  // namespace

DesktopNotifications::DesktopNotifications(std::string app_name, std::string app_id)
    : m_app_name(std::move(app_name)), m_app_id(std::move(app_id)) {}

DesktopNotifications::~DesktopNotifications() {
  // Cancelling makes an outstanding GetCapabilities call end in the cancelled error, the one case
  // in which on_capabilities returns without touching its data pointer.
  if (m_cancellable) {
    g_cancellable_cancel(m_cancellable);
    g_object_unref(m_cancellable);
  }
  if (m_watch) g_bus_unwatch_name(m_watch);
  if (m_bus) {
    // Must come before the unref, as unsubscribing goes through m_bus.
    unsubscribe();
    g_object_unref(m_bus);
  }
}

// Connects on first use and gives the same answer from then on: m_bus_tried also remembers a
// failure, so it is logged once and not met again with each notification.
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
  m_watch = g_bus_watch_name_on_connection(m_bus, kService, G_BUS_NAME_WATCHER_FLAGS_NONE, on_owner,
                                           on_owner_gone, this, nullptr);
  m_cancellable = g_cancellable_new();
  g_dbus_connection_call(m_bus, kService, kPath, kService, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable,
                         on_capabilities, this);
  return m_bus;
}

void DesktopNotifications::on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;  // the object is gone
  }
  auto* self = static_cast<DesktopNotifications*>(data);
  // A service that does not say is taken to read markup: escaped text is only less pretty.
  self->m_markup = true;
  // A reply of another shape than (as) has already become an error in the call. The capability
  // strings are borrowed from the reply, so it is released after the loop.
  if (reply) {
    GVariantIter* capabilities = nullptr;
    const char* capability = nullptr;
    bool markup = false;
    g_variant_get(reply, "(as)", &capabilities);
    while (g_variant_iter_next(capabilities, "&s", &capability)) {
      markup = markup || g_strcmp0(capability, "body-markup") == 0;
    }
    g_variant_iter_free(capabilities);
    g_variant_unref(reply);
    self->m_markup = markup;
  } else {
    logger()->warn("no notification capabilities: {}", error->message);
    g_error_free(error);
  }
  self->m_capabilities_known = true;
  // The queue is emptied before anything is sent. A handle closed while it waited has left m_shown
  // and is passed over: with 1, 2 and 3 waiting and 2 closed, 1 and 3 are sent.
  for (auto handle : std::exchange(self->m_waiting, {})) {
    if (auto found = self->m_shown.find(handle); found != self->m_shown.end()) {
      self->send(found->second);
    }
  }
}

void DesktopNotifications::on_owner(GDBusConnection* bus, const char*, const char* owner,
                                    gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  // Drops the subscription to a former owner first, so that m_subscription stands for one at most
  // and none is left without its id.
  self->unsubscribe();
  self->m_subscription =
      g_dbus_connection_signal_subscribe(bus, owner, kService, nullptr, kPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, self, nullptr);
}

// The service's ids mean nothing to the next one: what it showed is over.
void DesktopNotifications::on_owner_gone(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  self->unsubscribe();
  // Entries leave m_shown before the callbacks run, because on_closed may call show or close and
  // so change the map being walked. The shared pointers keep the callbacks alive.
  std::vector<std::shared_ptr<Shown>> ended;
  for (auto it = self->m_shown.begin(); it != self->m_shown.end();) {
    // It may still be waiting to be sent or for its answer, so it stays.
    if (it->second->id == 0) {
      ++it;
      continue;
    }
    ended.push_back(it->second);
    it = self->m_shown.erase(it);
  }
  for (const auto& shown : ended) {
    if (shown->notification.on_closed) shown->notification.on_closed();
  }
}

void DesktopNotifications::unsubscribe() {
  if (m_subscription) g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
  m_subscription = 0;
}

// Walks the map, which is ordered by handle and not by the service's id. On null, handle is left
// as it was; the pointer returned belongs to the map entry.
DesktopNotifications::Shown* DesktopNotifications::by_id(std::uint32_t id, Handle* handle) {
  if (id == 0) return nullptr;  // not an id the service gave
  for (auto& [key, shown] : m_shown) {
    if (shown->id == id) {
      *handle = key;
      return shown.get();
    }
  }
  return nullptr;
}

DesktopNotifications::Handle DesktopNotifications::show(Notification notification) {
  // The handle is used up even without a bus. It then has no entry in m_shown, so a later close
  // does nothing.
  const Handle handle = m_next++;
  if (!bus()) return handle;
  auto shown = std::make_shared<Shown>();
  shown->notification = std::move(notification);
  m_shown[handle] = shown;
  if (m_capabilities_known) {
    send(shown);
  } else {
    m_waiting.push_back(handle);
  }
  return handle;
}

void DesktopNotifications::send(const std::shared_ptr<Shown>& shown) {
  const auto& notification = shown->notification;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& [key, label] : notification.actions) {
    g_variant_builder_add(&actions, "s", key.c_str());
    g_variant_builder_add(&actions, "s", text_for(label, false).c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!m_app_id.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(m_app_id.c_str()));
  }
  // A service may show the sender's name, or only the program's entry: the site opens the body.
  const bool page = !notification.site.empty();
  const std::string sender = text_for(page ? notification.site : m_app_name, false);
  const std::string title = text_for(notification.title, m_markup);
  // For the site "app.example:8443" and the body "Hi" the text is two lines, the site first. They
  // are joined before the escaping, so both parts get it.
  const std::string body =
      text_for(page ? notification.site + "\n" + notification.body : notification.body, m_markup);
  // The 0 replaces no earlier notification, and the -1 leaves the time on screen to the service.
  // The new value uses up both builders.
  auto* parameters = g_variant_new("(susssasa{sv}i)", sender.c_str(), 0u, m_app_id.c_str(),
                                   title.c_str(), body.c_str(), &actions, &hints, -1);
  // Neither a cancellable nor a pointer to this object is passed: the reply handler needs only the
  // shared record, so it may run after the object is gone.
  g_dbus_connection_call(
      m_bus, kService, kPath, kService, "Notify", parameters, G_VARIANT_TYPE("(u)"),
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
}

// An unknown or already closed handle is ignored. The entry is erased first, so a
// NotificationClosed signal caused by the withdrawal finds no match and on_closed stays silent.
void DesktopNotifications::close(Handle handle) {
  auto found = m_shown.find(handle);
  if (found == m_shown.end()) return;
  auto shown = found->second;
  m_shown.erase(found);
  shown->withdrawn = true;
  // With id 0 there is nothing to name to the service yet; the flag set above leaves the closing
  // to the Notify reply.
  if (shown->id && m_bus) withdraw(m_bus, shown->id);
}

void DesktopNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*,
                                     const char* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  Handle handle = 0;
  // The argument types are checked before unpacking, since g_variant_get needs a value that
  // matches its format.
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
    // This copy keeps the record and its callback alive past the erase, and on_closed no longer
    // meets the old entry in the map.
    auto shown = self->m_shown[handle];
    self->m_shown.erase(handle);
    if (shown->notification.on_closed) shown->notification.on_closed();
  }
}

}  // namespace ombrel::platform::gtk

// One instance per user session: the lock of process/instance_lock.h in the user's runtime folder,
// and with a session bus also the application's name there, held by a GtkApplication (which
// hands the launcher's startup id to the primary, so that the window it raises may take the
// focus). The lock is the claim that can pass to a relaunch; the name cannot, so between the old
// program giving it up and the new version taking it, the lock alone keeps a launch from
// becoming the primary: it finds the lock held and its request waits in the socket.
#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <cstdlib>
#include <variant>

#include "ombrel/base/log.h"
#include "ombrel/platform/gtk/gtk_internal.h"
#include "ombrel/process/instance_lock.h"

namespace ombrel::platform::gtk {

struct GtkToolkit::Instance {
  GtkApplication* application = nullptr;
  bool owns_name = false;
  gulong activate_handler = 0;
  std::string app_id;
  std::unique_ptr<process::InstanceLock> lock;
  guint lock_source = 0;
};

struct InstanceSignals {
  static void activated(GtkToolkit* toolkit) {
    if (toolkit->m_handler) toolkit->m_handler->on_activated();
  }

  static void on_activate(GApplication*, gpointer data) {
    activated(static_cast<GtkToolkit*>(data));
  }

  static gboolean on_lock_request(gint, GIOCondition, gpointer data) {
    auto* toolkit = static_cast<GtkToolkit*>(data);
    auto* display = gdk_display_get_default();
    for (const auto& startup_id : toolkit->m_instance->lock->take_requests()) {
      const bool with_id = !startup_id.empty() && GDK_IS_X11_DISPLAY(display);
      if (with_id) gdk_x11_display_set_startup_notification_id(display, startup_id.c_str());
      activated(toolkit);
      if (with_id) gdk_notify_startup_complete_with_id(startup_id.c_str());
    }
    return G_SOURCE_CONTINUE;
  }
};

namespace {

// What a later launch passes on without a bus: the X launcher's startup id, if any.
std::string startup_id() {
  auto* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return {};
  const char* id = gdk_x11_display_get_startup_notification_id(display);
  return id ? id : "";
}

}  // namespace

Result<InstanceRole> GtkToolkit::claim_instance(const std::string& app_id) {
  if (m_instance) return InstanceRole::Primary;
  if (!g_application_id_is_valid(app_id.c_str())) return fail("invalid application id");
  std::unique_ptr<Instance, InstanceDeleter> instance(new Instance);
  instance->app_id = app_id;
  // A relaunch holds the claim already; the name may not be free yet (a launch that is about to
  // find the lock and give the name up again).
  const bool handed_over = std::getenv(std::string(process::kHandOverVariable).c_str()) != nullptr;

  auto* application = gtk_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  instance->application = application;
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
    log::get("ombrel::platform")->warn("no session bus registration: {}", error->message);
    g_clear_error(&error);
  } else if (auto* bus = g_application_get_dbus_connection(G_APPLICATION(application))) {
    if (!g_application_get_is_remote(G_APPLICATION(application))) {
      instance->owns_name = true;
    } else if (!handed_over) {
      g_application_activate(G_APPLICATION(application));
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      return InstanceRole::Secondary;
    }
  }

  // A runtime folder that is not the user's alone gives way to one in the user's cache.
  auto claimed = process::InstanceLock::claim(
      g_get_user_runtime_dir(), std::filesystem::path(g_get_user_cache_dir()) / app_id, app_id,
      startup_id());
  if (!claimed) {
    if (!instance->owns_name) return fail(claimed.error().message);
    log::get("ombrel::platform")
        ->warn("the bus name alone is the claim: {}", claimed.error().message);
  } else if (auto* lock = std::get_if<std::unique_ptr<process::InstanceLock>>(&*claimed)) {
    instance->lock = std::move(*lock);
    instance->lock_source =
        g_unix_fd_add(instance->lock->socket_fd(), G_IO_IN, InstanceSignals::on_lock_request, this);
  } else if (!handed_over) {
    // The name was free only because an update's watch holds the claim for the new version.
    return InstanceRole::Secondary;
  } else {
    // The watch holds the claim for this very program: ending as a second launch would read to
    // it as a normal end.
    log::get("ombrel::platform")->warn("the handed-over instance claim could not be taken");
  }
  if (instance->owns_name) {
    instance->activate_handler =
        g_signal_connect(application, "activate", G_CALLBACK(InstanceSignals::on_activate), this);
  }
  m_instance = std::move(instance);
  return InstanceRole::Primary;
}

void GtkToolkit::release_instance() { m_instance.reset(); }

GtkApplication* GtkToolkit::application() const {
  // Without the name (no bus, or a relaunch that found it taken) the application has no toolkit
  // half.
  if (!m_instance || !m_instance->owns_name) return nullptr;
  return m_instance->application;
}

// A bus name cannot pass from one connection to another: only the lock is handed over, before
// the name is given up.
void GtkToolkit::hand_over_instance() {
  if (m_instance && m_instance->lock) {
    if (auto handed = m_instance->lock->hand_over(); !handed) {
      log::get("ombrel::platform")->warn("{}", handed.error().message);
    }
  }
  m_instance.reset();
}

// The application object itself is kept: GLib complains about a registered one being let go,
// and there is one per process.
void GtkToolkit::InstanceDeleter::operator()(Instance* instance) const {
  if (instance->lock_source) g_source_remove(instance->lock_source);
  instance->lock.reset();
  if (instance->activate_handler) {
    g_signal_handler_disconnect(instance->application, instance->activate_handler);
  }
  if (instance->owns_name) {
    auto* application = instance->application;
    // Given up before returning: the process started next must find the name free.
    auto* bus = g_application_get_dbus_connection(G_APPLICATION(application));
    auto* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", instance->app_id.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  delete instance;
}

}  // namespace ombrel::platform::gtk

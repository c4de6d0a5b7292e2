// Web contexts as a browser keeps them: one per data folder (the program's own, each data
// store's) and one per private web view. A folder's context keeps its cookies in SQLite beside
// the rest of its website data; every context runs its web content in the engine's sandbox.
// Main thread only.
#include <sys/wait.h>
#include <unistd.h>

#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

// Where the engine's default context keeps its data, so that what earlier versions stored
// stays the user's.
std::string default_folder(const gchar* base) {
  gchar* path = g_build_filename(base, g_get_prgname(), nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

WebKitWebsiteDataManager* folder_manager(const std::optional<std::string>& directory) {
  const auto data = directory.value_or(default_folder(g_get_user_data_dir()));
  const auto cache = directory.value_or(default_folder(g_get_user_cache_dir()));
  return webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                         "base-cache-directory", cache.c_str(), nullptr);
}

// The bubblewrap the engine launches its web processes with (its documented place).
constexpr const char* kSandboxLauncher = "/usr/bin/bwrap";
constexpr const char* kBusProxy = "/usr/bin/xdg-dbus-proxy";
// The engine's own switch to run web content unconfined.
constexpr const char* kSandboxSwitch = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS";

bool sandbox_switched_off() {
  const char* off = g_getenv(kSandboxSwitch);
  return off && *off;
}

}  // namespace

WebKitWebContext* new_web_context(bool incognito, const std::optional<std::string>& directory) {
  auto* manager =
      incognito ? webkit_website_data_manager_new_ephemeral() : folder_manager(directory);
  // No process swap on cross-site navigations: with it, a web process killed under the sandbox
  // (the out-of-memory killer, a crash) makes the engine abort the whole program on relaunch.
  auto* context = webkit_web_context_new_with_website_data_manager(manager);
  if (!incognito) {
    const gchar* folder = webkit_website_data_manager_get_base_data_directory(manager);
    gchar* cookies = g_build_filename(folder, "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager), cookies,
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(cookies);
  }
  g_object_unref(manager);
  // The sandbox binds what a web process needs; nothing of the program's own is added.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  return context;
}

std::optional<std::string> sandbox_missing() {
  if (sandbox_switched_off()) return std::nullopt;
  for (const char* tool : {kSandboxLauncher, kBusProxy}) {
    if (::access(tool, X_OK) != 0) {
      return std::string(tool) + " is missing: install the bubblewrap and xdg-dbus-proxy packages";
    }
  }
  return std::nullopt;
}

SandboxProbe::SandboxProbe() {
  if (sandbox_switched_off() || sandbox_missing()) return;
  // The namespaces the engine asks for: refused user namespaces fail here once instead of in
  // every web process (where the engine ends the program).
  const gchar* probe[] = {kSandboxLauncher, "--ro-bind", "/", "/", "--unshare-user-try",
                          "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--die-with-parent",
                          "--", "/bin/true", nullptr};
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(probe), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD |
                                                         G_SPAWN_STDOUT_TO_DEV_NULL),
                                nullptr, nullptr, &m_pid, nullptr, nullptr, &m_errors, &error)) {
    m_failure = error->message;
    g_error_free(error);
  }
}

std::optional<std::string> SandboxProbe::problem() {
  if (m_pid) {
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(m_errors, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(m_errors);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    g_spawn_close_pid(m_pid);
    m_pid = 0;
    while (!text.empty() && g_ascii_isspace(text.back())) text.pop_back();
    if (!g_spawn_check_wait_status(status, nullptr)) {
      m_failure = text.empty() ? "bubblewrap failed" : text;
    }
  }
  if (m_failure.empty()) return sandbox_missing();
  return "the web content sandbox cannot start (" + m_failure +
         "); user namespaces may be turned off on this system";
}

void report_sandbox_problem(const std::string& product_name, const std::string& problem) {
  auto* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                        GTK_BUTTONS_CLOSE, "%s cannot show web pages safely",
                                        product_name.c_str());
  auto sentence = problem + ".";
  sentence[0] = g_ascii_toupper(sentence[0]);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", sentence.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), product_name.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace ombrel::platform::gtk

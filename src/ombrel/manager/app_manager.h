// The one application manager, shared by every `AppHandle` for the life of the process: the
// build-time context, the plugin store, the window and web-view registries, managed state,
// the application's resource table and the restart-on-exit flag. Members are thread-safe as
// documented on each; the plugin store is reached only through `with_plugins`.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ombrel/acl/authority.h"
#include "ombrel/app/state.h"
#include "ombrel/config/config.h"
#include "ombrel/event/listeners.h"
#include "ombrel/manager/registry.h"
#include "ombrel/manager/window.h"
#include "ombrel/platform/toolkit.h"
#include "ombrel/plugin/plugin.h"
#include "ombrel/process/restart.h"
#include "ombrel/resources/resource_table.h"
#include "ombrel/web/url.h"

namespace ombrel {

// The application's extra URI schemes, registered on every web view made after they were
// added. Each call holds the lock for one lookup or change only. Any thread.
class SchemeRegistry {
 public:
  // false when the name is taken.
  bool add(std::string name, platform::SchemeHandler handler) {
    std::lock_guard lock(m_mutex);
    return m_schemes.emplace(std::move(name), std::move(handler)).second;
  }
  bool contains(std::string_view name) const {
    std::lock_guard lock(m_mutex);
    return m_schemes.find(name) != m_schemes.end();
  }
  std::vector<std::pair<std::string, platform::SchemeHandler>> all() const {
    std::lock_guard lock(m_mutex);
    return {m_schemes.begin(), m_schemes.end()};
  }

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, platform::SchemeHandler, std::less<>> m_schemes;
};

struct WebviewManager {
  Registry<Webview> registry;
  SchemeRegistry schemes;
  std::string invoke_key;          // Z85 of 16 random bytes
  std::string transport_script;    // rendered once with the key
  platform::IpcBridge ipc_bridge;  // rendered once with a token of this process
  // The frontend location when it is a URL with a host (a directory of files is none), read
  // once: every call asks whether it comes from there.
  std::optional<web::Url> frontend_url;
};

struct WindowManager {
  Registry<Window> registry;
};

class AppManager {
 public:
  AppManager(config::Context context, platform::Toolkit& toolkit, PluginStore plugins,
             std::string invoke_key, acl::ResolvedAcl acl = {});

  const config::Context& context() const { return m_context; }
  const config::Config& config() const { return m_context.config; }
  const config::PackageInfo& package_info() const { return m_context.package_info; }
  platform::Toolkit& toolkit() const { return m_toolkit; }

  // Runs `fn` with the plugin store locked. Re-entrant on one thread: hooks may call back.
  template <class Fn>
  decltype(auto) with_plugins(Fn&& fn) {
    std::lock_guard lock(m_plugins_mutex);
    return fn(m_plugins);
  }

  // Runs `fn` with the permission authority locked. Lock order: plugin store, then authority.
  template <class Fn>
  decltype(auto) with_authority(Fn&& fn) const {
    std::lock_guard lock(m_authority_mutex);
    return fn(std::as_const(m_authority));
  }

  WindowManager windows;
  WebviewManager webviews;
  StateManager state;
  ResourceTable resources;
  event::Listeners listeners;
  std::atomic<bool> restart_on_exit{false};

  // Replaces the plain relaunch of a restart; any thread.
  void set_relauncher(process::Relauncher relauncher) {
    std::lock_guard lock(m_relauncher_mutex);
    m_relauncher = std::move(relauncher);
  }
  process::Relauncher relauncher() const {
    std::lock_guard lock(m_relauncher_mutex);
    return m_relauncher;
  }

 private:
  config::Context m_context;
  platform::Toolkit& m_toolkit;
  std::recursive_mutex m_plugins_mutex;
  PluginStore m_plugins;
  mutable std::mutex m_authority_mutex;
  acl::RuntimeAuthority m_authority;
  mutable std::mutex m_relauncher_mutex;
  process::Relauncher m_relauncher;
};

}  // namespace ombrel

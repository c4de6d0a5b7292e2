// The plugin model: a named unit with a command handler, a page script, a setup function that
// runs at most once, and hooks for navigation, page loads, run events and new windows and web
// views. Plugins are built with `PluginBuilder` and kept, in order, in the `PluginStore`.
// Hooks run on the main thread under the plugin store's lock; the store itself is not locked
// here (the application manager owns its mutex). Failures are `Result` errors.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ombrel/app/run_event.h"
#include "ombrel/base/result.h"
#include "ombrel/platform/toolkit.h"

namespace ombrel {

class AppHandle;
class Window;
class Webview;
namespace ipc {
struct Invoke;
}

using Json = nlohmann::json;

struct PageLoadPayload {
  std::string url;
  platform::PageLoadEvent event;
};

class Plugin {
 public:
  using Setup = std::function<Result<void>(const AppHandle&, const Json& config)>;
  using InvokeHandler = std::function<bool(ipc::Invoke&)>;
  using NavigationHook = std::function<bool(const Webview&, const std::string& url)>;
  using PageLoadHook = std::function<void(const Webview&, const PageLoadPayload&)>;
  using EventHook = std::function<void(const AppHandle&, const RunEvent&)>;
  using WindowHook = std::function<void(const Window&)>;
  using WebviewHook = std::function<void(const Webview&)>;
  using DropHook = std::function<void(const AppHandle&)>;

  ~Plugin();

  const std::string& name() const { return m_name; }
  // Stores the handle and runs the setup function the first time only.
  [[nodiscard]] Result<void> initialize(const AppHandle& app, const Json& config);
  const std::optional<platform::InitScript>& initialization_script() const { return m_script; }
  void window_created(const Window& window) const;
  void webview_created(const Webview& webview) const;
  bool on_navigation(const Webview& webview, const std::string& url) const;
  void on_page_load(const Webview& webview, const PageLoadPayload& payload) const;
  void on_event(const AppHandle& app, const RunEvent& event) const;
  // Handles a command of this plugin; false when the command is not known to it.
  bool handle_invoke(ipc::Invoke& invoke) const;
  // The command handler as built (empty if the plugin has no commands).
  const InvokeHandler& invoke_handler() const { return m_invoke; }

 private:
  friend class PluginBuilder;
  Plugin() = default;

  std::string m_name;
  std::unique_ptr<AppHandle> m_app;
  Setup m_setup;
  std::optional<platform::InitScript> m_script;
  InvokeHandler m_invoke;
  NavigationHook m_navigation;
  PageLoadHook m_page_load;
  EventHook m_event;
  WindowHook m_window_created;
  WebviewHook m_webview_created;
  DropHook m_drop;
};

class PluginBuilder {
 public:
  explicit PluginBuilder(std::string name);

  PluginBuilder& setup(Plugin::Setup setup);
  PluginBuilder& js_init_script(std::string script, bool main_frame_only = true);
  PluginBuilder& invoke_handler(Plugin::InvokeHandler handler);
  PluginBuilder& on_navigation(Plugin::NavigationHook hook);
  PluginBuilder& on_page_load(Plugin::PageLoadHook hook);
  PluginBuilder& on_event(Plugin::EventHook hook);
  PluginBuilder& on_window_ready(Plugin::WindowHook hook);
  PluginBuilder& on_webview_ready(Plugin::WebviewHook hook);
  PluginBuilder& on_drop(Plugin::DropHook hook);

  // Refuses the reserved names "core" and "ombrel".
  [[nodiscard]] Result<std::shared_ptr<Plugin>> try_build();

 private:
  std::shared_ptr<Plugin> m_plugin;
};

// The ordered plugins of the application. Not thread-safe by itself.
class PluginStore {
 public:
  // Removes every plugin of the same name, then appends; true when one was replaced.
  bool add(std::shared_ptr<Plugin> plugin);
  const std::vector<std::shared_ptr<Plugin>>& plugins() const { return m_plugins; }
  std::shared_ptr<Plugin> find(std::string_view name) const;

 private:
  std::vector<std::shared_ptr<Plugin>> m_plugins;
};

}  // namespace ombrel

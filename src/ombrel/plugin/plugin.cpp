/*
 * Runs a plugin's optional callbacks, assembles plugins step by step and keeps them in order of
 * addition. The builder fills the private fields of one Plugin and then hands it over; initialize
 * gives it the app handle, and the forwarding methods call whichever hooks were set.
 */
#include "ombrel/plugin/plugin.h"

#include <algorithm>

#include "ombrel/app/app_handle.h"
#include "ombrel/base/format.h"

namespace ombrel {

Plugin::~Plugin() {
  // The handle exists only after initialize, so a plugin destroyed before that does not run its
  // drop hook.
  if (m_app && m_drop) m_drop(*m_app);
}

Result<void> Plugin::initialize(const AppHandle& app, const Json& config) {
  // Stored before setup runs, so the drop hook still has a handle when setup fails.
  m_app = std::make_unique<AppHandle>(app);
  // The exchange empties m_setup before the call, so a second initialize skips it and returns
  // success, even after a failed setup.
  if (auto setup = std::exchange(m_setup, nullptr)) return setup(app, config);
  return {};
}

void Plugin::window_created(const Window& window) const {
  if (m_window_created) m_window_created(window);
}

void Plugin::webview_created(const Webview& webview) const {
  if (m_webview_created) m_webview_created(webview);
}

bool Plugin::on_navigation(const Webview& webview, const std::string& url) const {
  // Without a hook the navigation is allowed; with one, its answer decides.
  return !m_navigation || m_navigation(webview, url);
}

void Plugin::on_page_load(const Webview& webview, const PageLoadPayload& payload) const {
  if (m_page_load) m_page_load(webview, payload);
}

void Plugin::on_event(const AppHandle& app, const RunEvent& event) const {
  if (m_event) m_event(app, event);
}

// No handler counts as an unknown command.
bool Plugin::handle_invoke(ipc::Invoke& invoke) const { return m_invoke && m_invoke(invoke); }

// The constructor is private, so std::make_shared could not reach it; the builder can, as a
// friend.
PluginBuilder::PluginBuilder(std::string name) : m_plugin(new Plugin()) {
  m_plugin->m_name = std::move(name);
}

PluginBuilder& PluginBuilder::setup(Plugin::Setup setup) {
  m_plugin->m_setup = std::move(setup);
  return *this;
}

PluginBuilder& PluginBuilder::js_init_script(std::string script, bool main_frame_only) {
  m_plugin->m_script = platform::InitScript{std::move(script), main_frame_only};
  return *this;
}

PluginBuilder& PluginBuilder::invoke_handler(Plugin::InvokeHandler handler) {
  m_plugin->m_invoke = std::move(handler);
  return *this;
}

PluginBuilder& PluginBuilder::on_navigation(Plugin::NavigationHook hook) {
  m_plugin->m_navigation = std::move(hook);
  return *this;
}

PluginBuilder& PluginBuilder::on_page_load(Plugin::PageLoadHook hook) {
  m_plugin->m_page_load = std::move(hook);
  return *this;
}

PluginBuilder& PluginBuilder::on_event(Plugin::EventHook hook) {
  m_plugin->m_event = std::move(hook);
  return *this;
}

PluginBuilder& PluginBuilder::on_window_ready(Plugin::WindowHook hook) {
  m_plugin->m_window_created = std::move(hook);
  return *this;
}

PluginBuilder& PluginBuilder::on_webview_ready(Plugin::WebviewHook hook) {
  m_plugin->m_webview_created = std::move(hook);
  return *this;
}

PluginBuilder& PluginBuilder::on_drop(Plugin::DropHook hook) {
  m_plugin->m_drop = std::move(hook);
  return *this;
}

Result<std::shared_ptr<Plugin>> PluginBuilder::try_build() {
  const auto& name = m_plugin->m_name;
  if (name == "core" || name == "ombrel") {
    return fail(format("plugin name `{}` is reserved", name));
  }
  // Moving empties the builder's pointer, so no other builder method may be called after a
  // successful build. A refused name leaves the plugin with the builder.
  return std::move(m_plugin);
}

bool PluginStore::add(std::shared_ptr<Plugin> plugin) {
  // Names are compared before plugin is moved from, so it must not be null. A replaced plugin
  // loses its place: adding a new `a` to [a, b] gives [b, a].
  auto removed =
      std::erase_if(m_plugins, [&](const auto& p) { return p->name() == plugin->name(); });
  m_plugins.push_back(std::move(plugin));
  return removed > 0;
}

std::shared_ptr<Plugin> PluginStore::find(std::string_view name) const {
  for (const auto& plugin : m_plugins) {
    if (plugin->name() == name) return plugin;
  }
  return nullptr;
}

}  // namespace ombrel

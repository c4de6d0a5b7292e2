/*
 * Lets go of what a web view's pages held, ending with the hooks that plugins registered. The
 * hooks live in managed state, so before the first registration there are none to run.
 */
#include "ombrel/manager/webview_release.h"

#include "ombrel/app/app_handle.h"
#include "ombrel/ipc/channel.h"

namespace ombrel {

void WebviewReleaseHooks::add(Hook hook) {
  std::lock_guard lock(m_mutex);
  m_hooks.push_back(std::move(hook));
}

void WebviewReleaseHooks::run(const AppHandle& app, const std::string& label) const {
  std::vector<Hook> hooks;
  {
    std::lock_guard lock(m_mutex);
    // Copied so that hooks run unlocked: one that calls `add` would otherwise deadlock on this
    // mutex.
    hooks = m_hooks;
  }
  for (const auto& hook : hooks) hook(app, label);
}

void on_webview_released(const AppHandle& app, WebviewReleaseHooks::Hook hook) {
  app.manage(std::make_shared<WebviewReleaseHooks>());  // false once they exist
  app.state<WebviewReleaseHooks>()->add(std::move(hook));
}

void release_webview(const AppHandle& app, const Webview& webview) {
  webview.resources().clear();
  if (auto queue = app.state<ipc::ChannelDataIpcQueue>()) queue->release(webview.label());
  app.manager().listeners.release_webview(webview.label());
  if (auto hooks = app.state<WebviewReleaseHooks>()) hooks->run(app, webview.label());
}

}  // namespace ombrel

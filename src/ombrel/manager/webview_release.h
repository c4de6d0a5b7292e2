// What a web view's pages held goes with the web view, whichever way it went (its window
// destroyed, the web view closed on its own, or its web process dead). Any thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ombrel {

class AppHandle;
class Webview;

// What plugins keep for a web view's pages (a child process, say), let go with them: a plugin
// adds its hook at setup with `on_webview_released`.
class WebviewReleaseHooks {
 public:
  using Hook = std::function<void(const AppHandle&, const std::string& label)>;
  void add(Hook hook);
  void run(const AppHandle& app, const std::string& label) const;

 private:
  mutable std::mutex m_mutex;
  std::vector<Hook> m_hooks;
};

// Adds `hook` to the application's release hooks (managed state, made on first use).
void on_webview_released(const AppHandle& app, WebviewReleaseHooks::Hook hook);

// Clears its resources, drops its unfetched channel data (nobody can fetch it any more, and a
// paced producer stops waiting) and its page listeners (a new web view may reuse the label),
// then runs the plugins' release hooks.
void release_webview(const AppHandle& app, const Webview& webview);

}  // namespace ombrel

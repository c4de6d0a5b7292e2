// Reaching the window or web view a command names, and its native object on the main thread:
// queries wait for the main thread's answer, changes are only queued. Used by the window and
// webview plugins.
// Any thread; failures carry the fixed texts below.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ombrel/app/app_handle.h"
#include "ombrel/platform/main_thread.h"

namespace ombrel::window {

inline constexpr std::string_view kWindowNotFound = "window not found";
inline constexpr std::string_view kWebviewNotFound = "webview not found";
inline constexpr std::string_view kReceiveFailed =
    "runtime error: failed to receive message from webview";

// No label, or an empty one, names the caller's own window.
[[nodiscard]] Result<std::shared_ptr<Window>> resolve_window(
    const AppHandle& app, const Webview& caller, const std::optional<std::string>& label);

// Runs `job` with the native window on the main thread and waits for its answer. A window that
// is gone by then fails with "window not found".
template <class T>
[[nodiscard]] Result<T> ask_window(
    const AppHandle& app, std::shared_ptr<Window> window,
    std::function<Result<T>(platform::Toolkit&, platform::WindowId)> job) {
  return platform::ask_main_thread<T>(
      app.toolkit(),
      [app, window = std::move(window), job = std::move(job)]() -> Result<T> {
        auto id = window->native();
        if (!id || !app.toolkit().window_state(*id)) return fail(std::string(kWindowNotFound));
        return job(app.toolkit(), *id);
      },
      kReceiveFailed);
}

// Queues `job` for the native window; dropped when the window is gone by the time it runs.
void queue_window(const AppHandle& app, std::shared_ptr<Window> window,
                  std::function<void(platform::Toolkit&, platform::WindowId)> job);

// No label, or an empty one, names the calling web view.
[[nodiscard]] Result<std::shared_ptr<Webview>> resolve_webview(
    const AppHandle& app, const Webview& caller, const std::optional<std::string>& label);

// Runs `job` with the native web view on the main thread and waits for its answer. A web view
// that is gone by then fails with "webview not found".
template <class T>
[[nodiscard]] Result<T> ask_webview(
    const AppHandle& app, std::shared_ptr<Webview> webview,
    std::function<Result<T>(platform::Toolkit&, platform::WebviewId)> job) {
  return platform::ask_main_thread<T>(
      app.toolkit(),
      [app, webview = std::move(webview), job = std::move(job)]() -> Result<T> {
        auto id = webview->native();
        if (!id || !app.toolkit().webview_bounds(*id)) return fail(std::string(kWebviewNotFound));
        return job(app.toolkit(), *id);
      },
      kReceiveFailed);
}

// Queues `job` for the native web view; dropped when the web view is gone by the time it runs.
void queue_webview(const AppHandle& app, std::shared_ptr<Webview> webview,
                   std::function<void(platform::Toolkit&, platform::WebviewId)> job);

}  // namespace ombrel::window

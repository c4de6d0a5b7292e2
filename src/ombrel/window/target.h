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

// The native window of the window labelled `label`, if there is one yet.
[[nodiscard]] std::optional<platform::WindowId> native_window(const AppHandle& app,
                                                              std::string_view label);

// The scale factor of a native window, 1 where the toolkit does not know it. Main thread.
[[nodiscard]] inline double scale_factor(platform::Toolkit& toolkit,
                                         std::optional<platform::WindowId> id) {
  return id ? toolkit.scale_factor(*id).value_or(1.0) : 1.0;
}

// No label, or an empty one, names the caller's own window.
[[nodiscard]] Result<std::shared_ptr<Window>> resolve_window(
    const AppHandle& app, const Webview& caller, const std::optional<std::string>& label);

namespace detail {

// Runs `job` on the main thread with the target's native id, if the toolkit still knows it
// (`alive`), and waits for its answer; else fails with `gone`.
template <class T, class Target, class Id>
[[nodiscard]] Result<T> ask_native(const AppHandle& app, std::shared_ptr<Target> target,
                                   bool (*alive)(platform::Toolkit&, Id), std::string_view gone,
                                   std::function<Result<T>(platform::Toolkit&, Id)> job) {
  return platform::ask_main_thread<T>(
      app.toolkit(),
      [app, target = std::move(target), alive, gone, job = std::move(job)]() -> Result<T> {
        auto id = target->native();
        if (!id || !alive(app.toolkit(), *id)) return fail(std::string(gone));
        return job(app.toolkit(), *id);
      },
      kReceiveFailed);
}

// Queues `job` for the target's native id; dropped when the target is gone by the time it runs.
template <class Target, class Id>
void queue_native(const AppHandle& app, std::shared_ptr<Target> target,
                  std::function<void(platform::Toolkit&, Id)> job) {
  app.run_on_main_thread([app, target = std::move(target), job = std::move(job)] {
    if (auto id = target->native()) job(app.toolkit(), *id);
  });
}

inline bool window_alive(platform::Toolkit& toolkit, platform::WindowId id) {
  return toolkit.window_state(id).has_value();
}

inline bool webview_alive(platform::Toolkit& toolkit, platform::WebviewId id) {
  return toolkit.webview_bounds(id).has_value();
}

}  // namespace detail

// Runs `job` with the native window on the main thread and waits for its answer. A window that
// is gone by then fails with "window not found".
template <class T>
[[nodiscard]] Result<T> ask_window(
    const AppHandle& app, std::shared_ptr<Window> window,
    std::function<Result<T>(platform::Toolkit&, platform::WindowId)> job) {
  return detail::ask_native<T>(app, std::move(window), &detail::window_alive, kWindowNotFound,
                               std::move(job));
}

// Queues `job` for the native window; dropped when the window is gone by the time it runs.
inline void queue_window(const AppHandle& app, std::shared_ptr<Window> window,
                         std::function<void(platform::Toolkit&, platform::WindowId)> job) {
  detail::queue_native(app, std::move(window), std::move(job));
}

// No label, or an empty one, names the calling web view.
[[nodiscard]] Result<std::shared_ptr<Webview>> resolve_webview(
    const AppHandle& app, const Webview& caller, const std::optional<std::string>& label);

// Runs `job` with the native web view on the main thread and waits for its answer. A web view
// that is gone by then fails with "webview not found".
template <class T>
[[nodiscard]] Result<T> ask_webview(
    const AppHandle& app, std::shared_ptr<Webview> webview,
    std::function<Result<T>(platform::Toolkit&, platform::WebviewId)> job) {
  return detail::ask_native<T>(app, std::move(webview), &detail::webview_alive, kWebviewNotFound,
                               std::move(job));
}

// Queues `job` for the native web view; dropped when the web view is gone by the time it runs.
inline void queue_webview(const AppHandle& app, std::shared_ptr<Webview> webview,
                          std::function<void(platform::Toolkit&, platform::WebviewId)> job) {
  detail::queue_native(app, std::move(webview), std::move(job));
}

}  // namespace ombrel::window

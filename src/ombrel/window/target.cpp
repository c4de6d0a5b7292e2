/*
 * Maps an optional label to a window or web view, falling back to the caller's own when the label
 * is absent or empty. A label that matches nothing becomes a fixed error text.
 */
#include "ombrel/window/target.h"

namespace ombrel::window {

Result<std::shared_ptr<Window>> resolve_window(const AppHandle& app, const Webview& caller,
                                               const std::optional<std::string>& label) {
  // The window's label, not the web view's: the two lookups fall back to different names.
  const std::string name = label && !label->empty() ? *label : caller.window_label();
  auto window = app.get_window(name);
  if (!window) return fail(std::string(kWindowNotFound));
  return window;
}

std::optional<platform::WindowId> native_window(const AppHandle& app, std::string_view label) {
  auto window = app.get_window(std::string(label));
  // Empty both for an unknown label and for a window without a native id.
  return window ? window->native() : std::nullopt;
}

Result<std::shared_ptr<Webview>> resolve_webview(const AppHandle& app, const Webview& caller,
                                                 const std::optional<std::string>& label) {
  auto webview = app.get_webview(label && !label->empty() ? *label : caller.label());
  if (!webview) return fail(std::string(kWebviewNotFound));
  return webview;
}

}  // namespace ombrel::window

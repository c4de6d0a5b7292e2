#include "ombrel/window/target.h"

namespace ombrel::window {

Result<std::shared_ptr<Window>> resolve_window(const AppHandle& app, const Webview& caller,
                                               const std::optional<std::string>& label) {
  const std::string name = label && !label->empty() ? *label : caller.window_label();
  auto window = app.get_window(name);
  if (!window) return fail(std::string(kWindowNotFound));
  return window;
}

void queue_window(const AppHandle& app, std::shared_ptr<Window> window,
                  std::function<void(platform::Toolkit&, platform::WindowId)> job) {
  app.run_on_main_thread([app, window = std::move(window), job = std::move(job)] {
    if (auto id = window->native()) job(app.toolkit(), *id);
  });
}

Result<std::shared_ptr<Webview>> resolve_webview(const AppHandle& app, const Webview& caller,
                                                 const std::optional<std::string>& label) {
  auto webview = app.get_webview(label && !label->empty() ? *label : caller.label());
  if (!webview) return fail(std::string(kWebviewNotFound));
  return webview;
}

void queue_webview(const AppHandle& app, std::shared_ptr<Webview> webview,
                   std::function<void(platform::Toolkit&, platform::WebviewId)> job) {
  app.run_on_main_thread([app, webview = std::move(webview), job = std::move(job)] {
    if (auto id = webview->native()) job(app.toolkit(), *id);
  });
}

}  // namespace ombrel::window

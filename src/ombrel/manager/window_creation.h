// Turning a window definition into a native window holding one web view: label checks,
// `prepare_webview` (the page scripts in their fixed order, the URI schemes, the IPC handler,
// the navigation and page-load handlers), placement and registration. Callable from any thread:
// the native work runs on the main thread (queued when the caller is elsewhere, without waiting);
// the registries are updated by the caller. Failures carry the fixed texts below.
#pragma once

#include <memory>
#include <utility>

#include "ombrel/app/app_handle.h"
#include "ombrel/config/window_config.h"

namespace ombrel {

// A web view assembled but not yet handed to the toolkit.
struct PendingWebview {
  platform::WebviewAttributes attributes;  // label, url, scripts, schemes, handlers
  std::string window_label;
  bool use_https_scheme = false;
  bool zoom_hotkeys_enabled = false;
  std::vector<platform::InitScript> own_scripts;  // the web view's own, in order added
};

[[nodiscard]] Result<PendingWebview> pending_webview_from_config(
    const config::WindowConfig& config);

// Completes a pending web view for `app`: fails when its label is taken or its URL is a data URL.
[[nodiscard]] Result<void> prepare_webview(const AppHandle& app, PendingWebview& pending);

struct CreatedWindow {
  std::shared_ptr<Window> window;
  std::shared_ptr<Webview> webview;
};

[[nodiscard]] Result<CreatedWindow> create_window_with_webview(const AppHandle& app,
                                                               const config::WindowConfig& config);

// A window without a web view, from the window fields of the definition.
[[nodiscard]] Result<std::shared_ptr<Window>> create_window(const AppHandle& app,
                                                            const config::WindowConfig& config);

}  // namespace ombrel

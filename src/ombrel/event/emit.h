// Emitting events from native code through the application, and the framework's forwarding of
// window events to pages.
//
// Any thread: page scripts are forwarded to the main thread by the web views. An emit fails
// with the first web view's hand-over error after serving the others; a window event whose
// payload cannot be built (a dragged path that is not UTF-8) fails and is not emitted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ombrel/app/app_handle.h"
#include "ombrel/event/event.h"
#include "ombrel/platform/toolkit.h"

namespace ombrel::event {

inline constexpr std::string_view kInvalidUtf8Path = "path contains invalid UTF-8 characters";

inline constexpr std::string_view kWindowCreated = "ombrel://window-created";
inline constexpr std::string_view kWebviewCreated = "ombrel://webview-created";
inline constexpr std::string_view kCloseRequested = "ombrel://close-requested";

// To every listener.
[[nodiscard]] Result<void> emit(const AppHandle& app, std::string event, const Json& payload);
// To the listeners that `target` accepts.
[[nodiscard]] Result<void> emit_to(const AppHandle& app, const EventTarget& target,
                                   std::string event, const Json& payload);
// A window's own event.
[[nodiscard]] Result<void> emit_to_window(const AppHandle& app, const std::string& window_label,
                                          std::string event, const Json& payload);

// The reserved event and payload for a toolkit window event.
[[nodiscard]] Result<std::pair<std::string, Json>> window_event_payload(
    const platform::WindowEvent& event);

// True when a page listens for the window's close request; such a page closes it itself.
bool page_handles_close(const AppHandle& app, const std::string& window_label);

// Turns a toolkit window event into its reserved event, for the window labelled
// `window_label`. Drag events of a window whose content is the web view of the same label go
// to everything with that label.
[[nodiscard]] Result<void> forward_window_event(const AppHandle& app,
                                                const std::string& window_label,
                                                const platform::WindowEvent& event);

}  // namespace ombrel::event

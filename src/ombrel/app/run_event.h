// The application-level events delivered to the run callback and to every plugin's event hook.
// Plain values, created and delivered on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ombrel/platform/toolkit.h"

namespace ombrel {

namespace run_event {
struct Exit {};
// A listener may prevent the exit once by calling `prevent()`.
struct ExitRequested {
  std::optional<int> code;
  std::shared_ptr<bool> prevented = std::make_shared<bool>(false);
  void prevent() const { *prevented = true; }
};
struct WindowEvent {
  std::string label;
  platform::WindowEvent event;
  // Set for a close request: the listener may keep the window open.
  std::shared_ptr<bool> prevent_close;
};
struct Ready {};
struct MenuEvent {
  std::string id;
};
// The application was launched again while running; its main window comes forward after this.
struct Reopen {
  bool has_visible_windows = false;
};
}  // namespace run_event

// The kinds the toolkit reports today; web-view, resumed, main-events-cleared and opened events
// join when a toolkit reports them.
using RunEvent = std::variant<run_event::Exit, run_event::ExitRequested, run_event::WindowEvent,
                              run_event::Ready, run_event::MenuEvent, run_event::Reopen>;

}  // namespace ombrel

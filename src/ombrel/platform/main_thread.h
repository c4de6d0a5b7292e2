// The one way to reach the main thread: `AppHandle::run_on_main_thread`, `Webview::eval` and
// every other forwarder go through here. Any thread.
#pragma once

#include <utility>

#include "ombrel/platform/toolkit.h"

namespace ombrel::platform {

// Runs `task` at once on the main thread; from any other thread posts it, in order with every
// other post (see `Toolkit::post`). A task that needs a window or web view looks it up when it
// runs, not when it is posted.
template <class Task>
void run_on_main_thread(Toolkit& toolkit, Task&& task) {
  if (toolkit.is_main_thread()) {
    std::forward<Task>(task)();
  } else {
    toolkit.post(std::forward<Task>(task));
  }
}

}  // namespace ombrel::platform

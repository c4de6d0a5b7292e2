// The one way to reach the main thread: `AppHandle::run_on_main_thread`, `Webview::eval` and
// every other forwarder go through here. Any thread.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ombrel/base/result.h"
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

// Runs `job` on the main thread and waits for its answer. A job dropped unrun (the loop has
// ended) answers `dropped` as an error.
template <class T>
Result<T> ask_main_thread(Toolkit& toolkit, std::function<Result<T>()> job,
                          std::string_view dropped) {
  struct Reply {
    std::promise<Result<T>> promise;
    std::string dropped;
    bool sent = false;
    ~Reply() {
      if (!sent) promise.set_value(fail(std::move(dropped)));
    }
  };
  auto reply = std::make_shared<Reply>();
  reply->dropped = dropped;
  auto outcome = reply->promise.get_future();
  run_on_main_thread(toolkit, [reply, job = std::move(job)] {
    reply->promise.set_value(job());
    reply->sent = true;
  });
  reply.reset();
  return outcome.get();
}

}  // namespace ombrel::platform

// The process-wide task runtime: a worker pool for asynchronous commands, downloads, installs
// and the start-up update task. Tasks may block (waiting for the main thread, installing), so
// the pool grows whenever no worker is idle and never starves; a worker idle for a moment ends.
// Created on first use; any thread.
#pragma once

#include <functional>

namespace ombrel::tasks {

// Runs `task` on a worker thread, detached: nothing waits for it.
void spawn(std::function<void()> task);

}  // namespace ombrel::tasks

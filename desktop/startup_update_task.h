// The start-up update task: started once by the setup hook, detached on the task runtime, so the
// window never waits for the network. It checks, downloads, verifies and installs a newer version
// and then restarts the program into it; every failure is swallowed and the program goes on
// running. Call from any thread; returns at once.
#pragma once

#include "ombrel/app/app_handle.h"

namespace varnek {

void start_update_task(const ombrel::AppHandle& app);

}  // namespace varnek

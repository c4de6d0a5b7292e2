// What a second launch does to the running application: its main window (the first configured
// window still open, else any open window) comes forward, shown, restored and focused, as a
// second launch activates a running program where the platform does that itself. Main thread.
#pragma once

#include "ombrel/app/app_handle.h"

namespace ombrel {

// Whether a window is shown and not minimised.
bool has_visible_windows(const AppHandle& app);

void bring_main_window_forward(const AppHandle& app);

}  // namespace ombrel

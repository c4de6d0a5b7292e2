// A window's attributes as the changes that set them: every backend applies a new window's flags,
// limits and looks through its `change_window`, so what creation sets and what a command sets
// cannot disagree. Plain values; any thread.
#pragma once

#include <vector>

#include "ombrel/platform/toolkit.h"

namespace ombrel::platform {

// What applies before the window is first shown (flags, limits, theme, icon, background), in
// physical pixels at `scale`.
std::vector<WindowChange> setup_changes(const WindowAttributes& attributes, double scale);

// What applies once it is shown (maximised, full screen); nothing for a hidden window.
std::vector<WindowChange> shown_changes(const WindowAttributes& attributes);

}  // namespace ombrel::platform

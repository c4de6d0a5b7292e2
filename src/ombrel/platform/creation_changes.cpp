/*
 * Turns one set of window attributes into two ordered lists of changes and touches no window
 * itself. The caller applies the first list, shows the window, then applies the second.
 */
#include "ombrel/platform/creation_changes.h"

#include <cmath>

namespace ombrel::platform {
namespace {

// Rounds to the nearest pixel, halves away from zero: 333 at scale 1.25 is 416.25 and gives 416.
// The result always holds a value.
std::optional<std::uint32_t> length(double logical, double scale) {
  return static_cast<std::uint32_t>(std::lround(logical * scale));
}

}  // namespace

std::vector<WindowChange> setup_changes(const WindowAttributes& attributes, double scale) {
  using window_change::Flag;
  // Flags are listed whether true or false, so the result never depends on a backend's defaults.
  std::vector<WindowChange> changes{
      Flag{WindowFlag::Resizable, attributes.resizable},
      Flag{WindowFlag::Maximizable, attributes.maximizable},
      Flag{WindowFlag::Minimizable, attributes.minimizable},
      Flag{WindowFlag::Closable, attributes.closable},
      Flag{WindowFlag::Decorations, attributes.decorations},
      Flag{WindowFlag::AlwaysOnTop, attributes.always_on_top},
      Flag{WindowFlag::AlwaysOnBottom, attributes.always_on_bottom},
      Flag{WindowFlag::Focusable, attributes.focusable},
      Flag{WindowFlag::SkipTaskbar, attributes.skip_taskbar},
      Flag{WindowFlag::VisibleOnAllWorkspaces, attributes.visible_on_all_workspaces},
  };
  // The leading bool tells the limits apart: false for the minimum, true for the maximum. An unset
  // limit adds no change.
  if (const auto& min = attributes.min_inner_size) {
    changes.push_back(
        window_change::Limit{false, length(min->width, scale), length(min->height, scale)});
  }
  if (const auto& max = attributes.max_inner_size) {
    changes.push_back(
        window_change::Limit{true, length(max->width, scale), length(max->height, scale)});
  }
  if (attributes.theme) changes.push_back(window_change::WindowTheme{attributes.theme});
  if (attributes.icon) changes.push_back(window_change::WindowIcon{*attributes.icon});
  if (attributes.background_color) {
    changes.push_back(window_change::Background{attributes.background_color});
  }
  return changes;
}

std::vector<WindowChange> shown_changes(const WindowAttributes& attributes) {
  std::vector<WindowChange> changes;
  if (!attributes.visible) return changes;
  if (attributes.maximized) {
    changes.push_back(window_change::Flag{WindowFlag::Maximized, true});
  }
  // Independent of the maximised state: with both set, Maximized comes first and Fullscreen
  // second.
  if (attributes.fullscreen) {
    changes.push_back(window_change::Flag{WindowFlag::Fullscreen, true});
  }
  return changes;
}

}  // namespace ombrel::platform

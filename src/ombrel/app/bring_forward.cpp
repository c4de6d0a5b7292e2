/*
 * Chooses the window that stands for the application and brings it to the front, and tells whether
 * any window is on view. Both walk the live registry and pass over windows that have no native id.
 */
#include "ombrel/app/bring_forward.h"

namespace ombrel {
namespace {

// Configuration order decides: with "main" and "tools" configured and "main" closed, "tools" is
// chosen. The registry's own order matters only when no configured window is left.
std::optional<platform::WindowId> main_window(const AppHandle& app) {
  for (const auto& config : app.config().app.windows) {
    if (auto window = app.get_window(config.label)) {
      if (auto native = window->native()) return native;
    }
  }
  for (const auto& window : app.manager().windows.registry.all()) {
    if (auto native = window->native()) return native;
  }
  return std::nullopt;
}

}  // namespace

bool has_visible_windows(const AppHandle& app) {
  for (const auto& window : app.manager().windows.registry.all()) {
    auto native = window->native();
    auto state = native ? app.toolkit().window_state(*native) : std::nullopt;
    if (state && state->visible && !state->minimized) return true;
  }
  return false;
}

void bring_main_window_forward(const AppHandle& app) {
  auto window = main_window(app);
  if (!window) return;
  auto& toolkit = app.toolkit();
  // Hidden with the application (its menu's Hide), or minimised: shown again first.
  toolkit.set_application_visible(true);
  toolkit.change_window(*window,
                        platform::window_change::Flag{platform::WindowFlag::Minimized, false});
  toolkit.change_window(*window, platform::window_change::Focus{});
}

}  // namespace ombrel

#include "ombrel/menu/predefined_actions.h"

namespace ombrel::menu {

bool perform_predefined(platform::Toolkit& toolkit, std::optional<platform::WindowId> window,
                        platform::PredefinedItem item) {
  using platform::WindowFlag;
  using platform::window_change::Flag;
  switch (item) {
    case platform::PredefinedItem::Quit:
      toolkit.quit();
      return true;
    case platform::PredefinedItem::CloseWindow:
      if (window) toolkit.close_window(*window);
      return true;
    case platform::PredefinedItem::Hide:
      toolkit.set_application_visible(false);
      return true;
    // Through the window commands, which also work where no window manager runs.
    case platform::PredefinedItem::Minimize:
      if (window) toolkit.change_window(*window, Flag{WindowFlag::Minimized, true});
      return true;
    case platform::PredefinedItem::Maximize:
      if (auto state = window ? toolkit.window_state(*window) : std::nullopt) {
        toolkit.change_window(*window, Flag{WindowFlag::Maximized, !state->maximized});
      }
      return true;
    case platform::PredefinedItem::Fullscreen:
      if (auto state = window ? toolkit.window_state(*window) : std::nullopt) {
        toolkit.change_window(*window, Flag{WindowFlag::Fullscreen, !state->fullscreen});
      }
      return true;
    default:
      return false;
  }
}

}  // namespace ombrel::menu

#include "ombrel/menu/predefined_actions.h"

namespace ombrel::menu {

bool perform_predefined(platform::Toolkit& toolkit, std::optional<platform::WindowId> window,
                        platform::PredefinedItem item) {
  switch (item) {
    case platform::PredefinedItem::Quit:
      toolkit.terminate();
      return true;
    case platform::PredefinedItem::CloseWindow:
      if (window) toolkit.close_window(*window);
      return true;
    case platform::PredefinedItem::Hide:
      toolkit.set_application_visible(false);
      return true;
    default:
      return false;
  }
}

}  // namespace ombrel::menu

// What the predefined menu items that act on the application do: the policy the toolkit asks for
// through `RunHandler::on_predefined_item` and then only carries out. Main thread.
#pragma once

#include <optional>

#include "ombrel/platform/toolkit.h"

namespace ombrel::menu {

// Quit ends the application as the system's terminate request does: no exit request, nothing
// prevents it. Close Window closes the window it was chosen in as its close button does, so a
// page that listens may keep it open. Hide hides the application, which keeps running, as
// `app_hide` does, so that `app_show` brings it back. Minimize minimises the window it was
// chosen in; Maximize and Fullscreen toggle that state. Returns false for every other item:
// its action is the platform's own (editing, About, Show All, ...).
bool perform_predefined(platform::Toolkit& toolkit, std::optional<platform::WindowId> window,
                        platform::PredefinedItem item);

}  // namespace ombrel::menu

// The real toolkit: GTK 3 windows with WebKitGTK 4.1 web views. Create it on the thread that will
// run the loop (it initialises GTK there); fails when no display can be opened.
#pragma once

#include <memory>

#include "ombrel/platform/toolkit.h"

namespace ombrel::platform::gtk {

[[nodiscard]] Result<std::unique_ptr<Toolkit>> create_toolkit();

}  // namespace ombrel::platform::gtk

// The real toolkit: GTK 3 windows with WebKitGTK 4.1 web views. Create it on the thread that will
// run the loop (it initialises GTK there); fails when no display can be opened. It decides no
// policy: schemes, bridge scripts and options come from the core, menu actions go to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ombrel/platform/browser_handler.h"
#include "ombrel/platform/toolkit.h"

namespace ombrel::platform::gtk {

// `browser` answers what the pages' browser features ask (never null).
[[nodiscard]] Result<std::unique_ptr<Toolkit>> create_toolkit(
    ToolkitOptions options, std::unique_ptr<BrowserHandler> browser);

// The user's languages as the desktop gives them, most preferred first: LANGUAGE, else the
// first of LC_ALL, LC_MESSAGES and LANG, each with its shorter variants ("es_AR.UTF-8", "es_AR",
// "es"), then "C". Any thread.
std::vector<std::string> user_languages();

}  // namespace ombrel::platform::gtk

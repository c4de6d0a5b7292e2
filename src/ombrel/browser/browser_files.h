// Where the browser features keep their files for an application: the answers to permission
// prompts in its data folder, downloads in the user's download folder (XDG). Reads the
// environment; a location that cannot be found is left empty. Any thread.
#pragma once

#include <string_view>

#include "ombrel/platform/browser_options.h"

namespace ombrel::browser {

// Fills the locations of `options` for the application `identifier`.
void locate_browser_files(platform::BrowserOptions& options, std::string_view identifier);

}  // namespace ombrel::browser

// Where the browser features keep their files for an application: the answers to permission
// prompts in its data folder, downloads in the user's download folder (XDG). Reads the
// environment; a location that cannot be found is left empty. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace ombrel::browser {

struct BrowserFiles {
  // The file of the user's answers to permission prompts; empty: kept for this run only.
  std::string permission_store;
  // The folder downloads go to; empty: the engine's own choice.
  std::string download_directory;
};

// The locations for the application `identifier`.
BrowserFiles locate_browser_files(std::string_view identifier);

}  // namespace ombrel::browser

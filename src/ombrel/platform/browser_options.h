// What the toolkit needs to carry out the browser features of browser/ (permission prompts,
// notifications, downloads, print), chosen by the program when it creates its toolkit. Plain
// values; any thread.
#pragma once

#include <string>

namespace ombrel::platform {

struct BrowserOptions {
  // The file of the user's answers to permission prompts; empty: kept for this run only.
  std::string permission_store;
  // The folder downloads go to; empty: the engine's own choice.
  std::string download_directory;
  // The desktop entry id: names the notifications' sender and icon, and the launcher entry.
  std::string app_id;
  // Test programs only: window.print() prints into this PDF file instead of showing the dialog.
  std::string print_to_file;
};

}  // namespace ombrel::platform

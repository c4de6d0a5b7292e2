#include "ombrel/browser/browser_files.h"

#include "ombrel/path/locations.h"

namespace ombrel::browser {

BrowserFiles locate_browser_files(std::string_view identifier) {
  BrowserFiles files;
  const auto& table = path::current_locations();
  const auto env = path::system_environment();
  if (auto data = path::base_location(table, path::BaseDirectory::AppData, identifier, *env)) {
    files.permission_store = *data + "/permissions.json";
  }
  if (auto downloads =
          path::base_location(table, path::BaseDirectory::Download, identifier, *env)) {
    files.download_directory = *downloads;
  }
  return files;
}

}  // namespace ombrel::browser

#include "ombrel/browser/browser_files.h"

#include "ombrel/path/locations.h"

namespace ombrel::browser {

void locate_browser_files(platform::BrowserOptions& options, std::string_view identifier) {
  const auto& table = path::current_locations();
  const auto env = path::system_environment();
  if (auto data = path::base_location(table, path::BaseDirectory::AppData, identifier, *env)) {
    options.permission_store = *data + "/permissions.json";
  }
  if (auto downloads =
          path::base_location(table, path::BaseDirectory::Download, identifier, *env)) {
    options.download_directory = *downloads;
  }
  options.app_id = std::string(identifier);
}

}  // namespace ombrel::browser

// Values that differ by operating system, as data: the name pages see, the update target, the
// opener of links and files. `current()` is the column of the build's platform. Any thread.
#pragma once

#include <string_view>

namespace ombrel::platform {

struct PlatformValues {
  std::string_view os_name;        // what page scripts are rendered with
  std::string_view update_target;  // the updater's `{{target}}`
  std::string_view opener;         // opens links and files with the default application
};

inline constexpr PlatformValues kMacos{"macos", "darwin", "/usr/bin/open"};
inline constexpr PlatformValues kLinux{"linux", "linux", "xdg-open"};

constexpr const PlatformValues& current() {
#if defined(__APPLE__)
  return kMacos;
#else
  return kLinux;
#endif
}

}  // namespace ombrel::platform

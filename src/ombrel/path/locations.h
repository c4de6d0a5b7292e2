// Where each base directory lies, per platform, as data: the macOS column and the Linux column
// (XDG base and user directories). `current_locations()` is the column of the build's platform.
// The functions take the column and the environment as parameters; any thread. A base without a
// location, a missing home directory or a missing resource folder fails with "unknown path".
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "ombrel/base/result.h"
#include "ombrel/path/base_directory.h"
#include "ombrel/path/environment.h"
#include "ombrel/platform/platform_values.h"

namespace ombrel::path {

inline constexpr std::string_view kUnknownPath = "unknown path";

// Marks in `Location::below` and `LocationTable::resources`.
inline constexpr std::string_view kIdentifierMark = "{identifier}";
inline constexpr std::string_view kExecutableMark = "{executable}";

struct Location {
  enum class From {
    None,      // no such directory on this platform
    Home,      // $HOME
    Variable,  // an environment variable holding an absolute path, else `fallback` below $HOME
    UserDir,   // a key of the XDG user-dirs file, else `fallback` below $HOME
    Temp,      // TMPDIR, else the system's per-user temporary directory, else /tmp
    Resource,  // the application's resource directory
  };
  From from = From::None;
  std::string_view key;       // the variable or user-dirs key
  std::string_view fallback;  // below $HOME; empty: no fallback
  std::string_view below;     // appended to what `from` gives; may hold kIdentifierMark
};

struct LocationTable {
  std::array<Location, kBaseDirectoryCount> bases;  // by number - 1
  // Relative to the executable's directory, for an installed program; may hold kExecutableMark.
  std::string_view resources;
  // The XDG user-dirs file; From::None where the platform has none.
  Location user_dirs;
};

extern const LocationTable kMacosLocations;
extern const LocationTable kLinuxLocations;

// The column of the platform the program was built for.
inline const LocationTable& current_locations() {
  return &platform::current() == &platform::kMacos ? kMacosLocations : kLinuxLocations;
}

// HOME when set and not empty, else the user database's entry.
std::optional<std::string> home_dir(const Environment& env);

// The directory of `directory` for an application with `identifier`. Nothing is created; only
// Resource looks at the file system.
[[nodiscard]] Result<std::string> base_location(const LocationTable& table, BaseDirectory directory,
                                                std::string_view identifier,
                                                const Environment& env);

// The executable's own directory while it runs from its build tree, else `table.resources`
// beside it in canonical form.
[[nodiscard]] Result<std::string> resource_dir(const LocationTable& table, const Environment& env);

// The value of `key` in the text of an XDG user-dirs file, "$HOME" expanded with `home`;
// nothing when absent or neither absolute nor below $HOME.
std::optional<std::string> user_dir(std::string_view file, std::string_view key,
                                    std::string_view home);

}  // namespace ombrel::path

// The names the update service knows the running program by: operating system, architecture,
// bundle type and installer kind, and the platform keys built from them. Fixed at build time
// from a per-platform table; the pure functions take the names as parameters so every column
// can be tested on any machine. Any thread; nothing here fails except an unknown system or
// processor, which shows as an absent name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::updater {

struct PlatformNames {
  std::optional<std::string_view> os;    // "linux", "darwin", "windows"; absent: unknown system
  std::optional<std::string_view> arch;  // "x86", "x86_64", "arm", "aarch64"; absent: unknown
  std::string_view bundle_type;          // "deb", "rpm", "appimage", "msi", "nsis", "app", ...
};

// The column of the table this program was built for.
PlatformNames current_platform();
// The macOS column, whatever the build machine.
PlatformNames macos_platform();
// The Linux column for a processor name.
PlatformNames linux_platform(std::optional<std::string_view> arch);

// The marker is 27 characters whose last three select the bundle type; anything else is "app".
std::string_view bundle_type_from_marker(std::string_view marker);

// The third part of a platform key; absent for the "unknown" bundle type.
std::optional<std::string_view> installer_kind(std::string_view bundle_type);

// "{os}-{arch}" or "{os}-{arch}-{installer}".
std::string platform_key(std::string_view os, std::string_view arch,
                         std::optional<std::string_view> installer = std::nullopt);

// The keys a manifest is searched for, in order: with the installer kind first, then without.
std::vector<std::string> candidate_keys(std::string_view os, std::string_view arch,
                                        std::string_view bundle_type);

}  // namespace ombrel::updater

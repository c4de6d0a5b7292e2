// The names the update service knows the running program by: operating system, architecture,
// bundle type and installer kind, and the platform keys built from them. The system and the
// processor come from a column of the per-platform table (platform/platform_values.h), which the
// functions take as a parameter so that every column can be tested on any machine. Any thread;
// nothing here fails except an unknown system or processor, which shows as an absent name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/platform/platform_values.h"

namespace ombrel::updater {

struct PlatformNames {
  std::optional<std::string_view> os;    // "linux", "darwin", "windows"; absent: unknown system
  std::optional<std::string_view> arch;  // "x86", "x86_64", "arm", "aarch64"; absent: unknown
  std::string_view bundle_type;          // "deb", "rpm", "appimage", "msi", "nsis", "app", ...
};

// The names of one column of the table, with the bundle type this program was built as.
PlatformNames platform_names(const platform::PlatformValues& column);
// The names of the column this program was built for.
PlatformNames current_platform();

// The third part of a platform key; absent for the "unknown" bundle type.
std::optional<std::string_view> installer_kind(std::string_view bundle_type);

// "{os}-{arch}" or "{os}-{arch}-{installer}".
std::string platform_key(std::string_view os, std::string_view arch,
                         std::optional<std::string_view> installer = std::nullopt);

// The keys a manifest is searched for, in order: with the installer kind first, then without.
std::vector<std::string> candidate_keys(std::string_view os, std::string_view arch,
                                        std::string_view bundle_type);

}  // namespace ombrel::updater

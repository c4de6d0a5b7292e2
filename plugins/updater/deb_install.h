// Installing an update that arrives as a signed .deb package: the verified bytes are written to
// a private temporary directory and handed to the system's package installer through pkexec, so
// the package manager, not this program, replaces the installed files. Blocks until the user has
// answered the authentication dialog and the installer has finished: call from a worker thread.
// A refused dialog or a failed installation is `DebInstallFailed`; the temporary file is gone
// when the call returns.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/updater/error.h"

namespace ombrel::updater {

inline constexpr std::string_view kDebPrefix = "ombrel_update_deb";

// Whether updates of this bundle type are installed as a package rather than unpacked in place.
inline bool installs_as_deb(std::string_view bundle_type) { return bundle_type == "deb"; }

// pkexec apt-get install of the file, as an argument vector: no shell, so the path passes as it
// is. apt-get rather than dpkg -i: it brings in dependencies a new version adds, and when they
// cannot be had it refuses before touching the installed version.
std::vector<std::string> deb_install_argv(const std::string& package_path);

// Runs an argument vector and waits; true on success.
using CommandRunner = std::function<bool(const std::vector<std::string>& argv)>;

[[nodiscard]] Result<void> install_deb(std::span<const std::uint8_t> package,
                                       const CommandRunner& run);

}  // namespace ombrel::updater

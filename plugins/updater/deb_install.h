// Installing an update that arrives as a signed .deb package: the verified bytes are written to
// a private temporary directory and handed to the system's package installer through pkexec, so
// the package manager, not this program, replaces the installed files. Blocks until the user has
// answered the authentication dialog and the installer has finished: call from a worker thread.
// A refused dialog or a failed installation is `DebInstallFailed`; the temporary file is gone
// when the call returns. The package must state the version the manifest offered (its control
// file's `Version`), so that an older signed package cannot pass for a newer one; an older
// version than the installed one goes in only when the update asked for downgrades.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
std::vector<std::string> deb_install_argv(const std::string& package_path,
                                          bool allow_downgrades);

// Runs an argument vector and waits; true on success.
using CommandRunner = std::function<bool(const std::vector<std::string>& argv)>;
// The `Version` field of a package file; nothing when it cannot be read.
using DebVersionReader = std::function<std::optional<std::string>(const std::string& path)>;

// dpkg-deb --field <file> Version
std::optional<std::string> dpkg_deb_version(const std::string& package_path);

struct ExpectedPackage {
  std::string version;
  bool allow_downgrades = false;
};

// A package that states another version, or none, is `Io` with a line in the log; nothing runs.
[[nodiscard]] Result<void> install_deb(std::span<const std::uint8_t> package,
                                       const ExpectedPackage& expected, const CommandRunner& run,
                                       const DebVersionReader& read_version = dpkg_deb_version);

}  // namespace ombrel::updater

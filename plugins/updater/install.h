// Turns a verified update archive into the installed bundle: unpack into a staging directory,
// then put it in place of the installed bundle. Where the system can exchange two paths in one
// step the swap is atomic, so the install location always holds a complete bundle, old or new,
// even if the process is killed; otherwise the installed bundle is moved aside and put back if
// the new one cannot be moved in. A move the user has no rights for goes through the elevated
// move. The replaced bundle is kept beside the install location as the previous generation
// (rollback.h), except after an elevated move. The unpacked bundle must state the version it
// was offered as, so that an older signed archive cannot pass for a newer one. Blocking file I/O; call from a worker thread.
// Failures are `Io` errors; the installed bundle is then left as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "plugins/updater/error.h"

namespace ombrel::updater {

inline constexpr std::string_view kBackupPrefix = "ombrel_current_app";
inline constexpr std::string_view kStagingPrefix = "ombrel_updated_app";

// The install location of the bundle that holds `executable`: two levels above a
// ".../Contents/MacOS" directory, else the executable's own directory. `ExtractPath` when there
// is none, or when it is a directory shared with other programs (see below).
[[nodiscard]] Result<std::filesystem::path> extract_path_from_executable(
    const std::filesystem::path& executable);

// Directories an installation must never replace: the system's shared folders (/usr/bin, /opt,
// /Applications, ...) and the user's home, also when reached through a symbolic link.
bool is_shared_directory(const std::filesystem::path& path);

// Where the temporary directories go: the system's temporary directory, unless it is on another
// file system than the install location, in which case beside the install location (a rename
// cannot cross file systems).
std::filesystem::path temp_root_for(const std::filesystem::path& system_temp,
                                    const std::filesystem::path& install_location);

// The file-system steps, replaceable so that tests can inject failures.
struct InstallSteps {
  // Each returns 0 or the errno of the failure.
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  // Swaps two existing paths atomically; ENOSYS, EINVAL or ENOTSUP when unsupported.
  std::function<int(const std::filesystem::path& a, const std::filesystem::path& b)> exchange;
  // Replaces the install location by the staging directory with administrator rights.
  std::function<bool(const std::filesystem::path& install_location,
                     const std::filesystem::path& staging)>
      elevated_move;
  // Marks the install location as changed (for the system's caches); its outcome is ignored.
  std::function<void(const std::filesystem::path& install_location)> touch;
  // Runs the package installer's argument vector (deb_install.h) and waits; true on success.
  std::function<bool(const std::vector<std::string>& argv)> run_installer;
};

// The system's own steps; `elevated_move` is this platform's.
InstallSteps system_install_steps();

// The Linux elevated move: the shell command through pkexec.
bool pkexec_elevated_move(const std::filesystem::path& install_location,
                          const std::filesystem::path& staging);

// What the unpacked bundle must state about itself (bundle_version.h) before it may replace the
// installed one: the version the manifest offered, read from the executable named like the
// running one unless the bundle's property list names another.
struct ExpectedBundle {
  std::string version;
  std::string executable_name;
};

// A bundle that states another version, or none, is refused before anything is moved: `Io`, and
// a line in the log.
[[nodiscard]] Result<void> install_bundle(std::span<const std::uint8_t> archive,
                                          const std::filesystem::path& install_location,
                                          const ExpectedBundle& expected,
                                          const InstallSteps& steps = system_install_steps());

}  // namespace ombrel::updater

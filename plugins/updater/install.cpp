/*
 * Replaces an installed application directory with the bundle in an archive and keeps the old one
 * to go back to. install_bundle() unpacks into a staging directory, checks the version there, and
 * only then touches the installation: by an atomic exchange, by two renames where that is not
 * supported, or by an elevated move where permission is lacking. Renames, exchanges and the
 * elevated move go through InstallSteps, which the caller supplies. TempDirs deletes what is left
 * at return, so the old bundle has to be handed to keep_previous() before that.
 */
#include "plugins/updater/install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "ombrel/base/format.h"
#include "ombrel/base/log.h"
#include "ombrel/path/locations.h"
#include "ombrel/platform/platform_values.h"
#include "plugins/updater/archive.h"
#include "plugins/updater/bundle_version.h"
#include "plugins/updater/elevated.h"
#include "plugins/updater/file_steps.h"
#include "plugins/updater/rollback.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMoveFailed = "Failed to move the new app into place";

bool is_permission_error(int error) { return error == EACCES || error == EPERM; }

// Creates "<root>/<prefix>XXXXXX"; the errno of the failure otherwise.
tl::expected<fs::path, int> make_temp_dir(const fs::path& root, std::string_view prefix) {
  // mkdtemp() writes the chosen name over the X's, so it needs a buffer of its own that can be
  // changed.
  std::string pattern = (root / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return tl::unexpected(errno);
  return fs::path(pattern);
}

// Read without changing it: setting the mask to read it back would race with other threads.
mode_t current_umask() {
  if (FILE* status = fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned mask = 022;
    while (fgets(line, sizeof(line), status)) {
      // The kernel prints the mask in octal, so "Umask: 0022" is read with %o as 022. If the file
      // or the line is not there, 022 is assumed.
      if (sscanf(line, "Umask: %o", &mask) == 1) break;
    }
    fclose(status);
    return static_cast<mode_t>(mask);
  }
  return 022;
}

// Both temporary directories, removed with whatever is left in them when the install returns.
struct TempDirs {
  fs::path backup;
  fs::path staging;
  // Set when they could not be placed on the install location's file system.
  bool elsewhere = false;
  ~TempDirs() {
    if (!backup.empty()) remove_quietly(backup);
    if (!staging.empty()) remove_quietly(staging);
  }
};

Result<void> create_temp_dirs(TempDirs& dirs, const fs::path& install_location) {
  std::error_code code;
  fs::path system_temp = fs::temp_directory_path(code);
  if (code) return tl::unexpected(Error::io(code));
  fs::path root = temp_root_for(system_temp, install_location);
  auto backup = make_temp_dir(root, kBackupPrefix);
  // Only a permission failure beside the bundle leads to a second try. `root` itself is changed,
  // so that the staging directory follows the backup directory to the same place. If staging then
  // fails, the caller's TempDirs still removes the backup directory.
  if (!backup && root != system_temp && is_permission_error(backup.error())) {
    // Beside a bundle the user may not write to; the elevated move copes with the distance.
    root = system_temp;
    dirs.elsewhere = true;
    backup = make_temp_dir(root, kBackupPrefix);
  }
  if (!backup) return tl::unexpected(Error::io(errno_code(backup.error())));
  dirs.backup = *backup;
  auto staging = make_temp_dir(root, kStagingPrefix);
  if (!staging) return tl::unexpected(Error::io(errno_code(staging.error())));
  dirs.staging = *staging;
  return {};
}

Result<void> elevated_move(const fs::path& install_location, TempDirs& dirs,
                           const InstallSteps& steps) {
  log::get("ombrel_plugin_updater::updater")->debug("app installation needs admin privileges");
  // A step that is not set, as on a system without pkexec, ends the same way as a refused one: the
  // staged bundle is removed and the caller gets EACCES.
  if (steps.elevated_move && steps.elevated_move(install_location, dirs.staging)) {
    // The elevated move removes the installed bundle: no generation is kept to go back to.
    discard_previous(generations_of(install_location));
    steps.touch(install_location);
    return {};
  }
  remove_quietly(dirs.staging);
  return tl::unexpected(Error::io(errno_code(EACCES), std::string(kMoveFailed)));
}

// Without an atomic exchange: move the installed bundle aside, move the new one in, and put the
// installed one back if that fails.
Result<void> move_aside_and_in(const fs::path& install_location, TempDirs& dirs,
                               const InstallSteps& steps) {
  // The backup directory was placed on the install location's file system, so moving the bundle
  // there is a plain rename and copies nothing.
  fs::path aside = dirs.backup / "current_app";
  if (int error = steps.rename(install_location, aside); error != 0) {
    // The rename failed, so the installed bundle is still in its place and the elevated move can
    // start from the beginning.
    if (is_permission_error(error)) return elevated_move(install_location, dirs, steps);
    remove_quietly(dirs.staging);
    return tl::unexpected(Error::io(errno_code(error)));
  }
  std::error_code code;
  struct stat info {};
  // Clears whatever has turned up at the path since the rename, because a directory cannot be
  // renamed onto one that is not empty. lstat() also sees a dangling link, which stat() would
  // report as missing.
  if (lstat(install_location.c_str(), &info) == 0) fs::remove_all(install_location, code);
  // If the clearing failed, its error is used and the rename is not tried.
  int error = code ? code.value() : steps.rename(dirs.staging, install_location);
  if (error != 0) {
    // The place must be empty before the old bundle can be renamed back into it.
    remove_quietly(install_location);
    steps.rename(aside, install_location);
    return tl::unexpected(Error::io(errno_code(error)));
  }
  keep_previous(aside, generations_of(install_location), steps);
  steps.touch(install_location);
  return {};
}

}  // namespace

// Outside a macOS bundle the executable's own directory is the install location:
// "/opt/ombrel/ombrel" gives "/opt/ombrel". Inside one, two levels are climbed:
// "/Applications/Ombrel.app/Contents/MacOS/ombrel" gives "/Applications/Ombrel.app". An empty path
// or a bare root is refused.
Result<fs::path> extract_path_from_executable(const fs::path& executable) {
  if (!executable.has_relative_path() || !executable.has_parent_path()) {
    return fail(ErrorKind::ExtractPath);
  }
  fs::path directory = executable.parent_path();
  fs::path location = directory;
  if (directory.string().find("Contents/MacOS") != std::string::npos) {
    fs::path contents = directory.parent_path();
    if (contents.empty() || contents == directory) return fail(ErrorKind::ExtractPath);
    location = contents.parent_path();
    if (location.empty() || location == contents) return fail(ErrorKind::ExtractPath);
  }
  // The whole install location is replaced: a program started from a shared directory such as
  // /usr/bin must never take the directory down with it.
  if (is_shared_directory(location)) return fail(ErrorKind::ExtractPath);
  return location;
}

// Matches whole paths only: "/opt" is shared, "/opt/ombrel" is not. The user's home directory
// counts as shared too.
bool is_shared_directory(const fs::path& path) {
  static const char* const kShared[] = {"/",
                                        "/bin",
                                        "/sbin",
                                        "/lib",
                                        "/lib64",
                                        "/usr",
                                        "/usr/bin",
                                        "/usr/sbin",
                                        "/usr/lib",
                                        "/usr/lib64",
                                        "/usr/libexec",
                                        "/usr/local",
                                        "/usr/local/bin",
                                        "/usr/local/sbin",
                                        "/usr/local/lib",
                                        "/usr/share",
                                        "/opt",
                                        "/etc",
                                        "/home",
                                        "/root",
                                        "/tmp",
                                        "/var",
                                        "/var/tmp",
                                        "/Applications",
                                        "/Users",
                                        "/System",
                                        "/Library",
                                        "/Applications/Utilities"};
  // Brings spellings together: "/usr/./bin/" becomes "/usr/bin". The size test keeps "/" from
  // being cut down to nothing.
  auto normal = [](const fs::path& candidate) {
    auto text = candidate.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  };
  std::vector<std::string> forms = {normal(path)};
  std::error_code code;
  // The path is compared both as written and with its links resolved, so a link that leads to
  // "/usr/bin" is caught as well. The weak form also accepts a path whose last parts do not exist.
  if (auto resolved = fs::weakly_canonical(path, code); !code) forms.push_back(normal(resolved));
  std::vector<std::string> shared(std::begin(kShared), std::end(kShared));
  if (auto home = path::home_dir(*path::system_environment())) {
    shared.push_back(normal(*home));
    if (auto resolved = fs::weakly_canonical(*home, code); !code)
      shared.push_back(normal(resolved));
  }
  for (const auto& form : forms) {
    if (std::find(shared.begin(), shared.end(), form) != shared.end()) return true;
  }
  return false;
}

// rename() and the exchange work only within one file system. With /tmp in memory and the bundle
// at "/opt/ombrel" on disk, the device numbers differ and "/opt" is chosen. If either directory
// cannot be examined, the system's temporary directory is used.
fs::path temp_root_for(const fs::path& system_temp, const fs::path& install_location) {
  fs::path beside = install_location.parent_path();
  struct stat temp_info {};
  struct stat beside_info {};
  if (beside.empty() || stat(system_temp.c_str(), &temp_info) != 0 ||
      stat(beside.c_str(), &beside_info) != 0) {
    return system_temp;
  }
  return temp_info.st_dev == beside_info.st_dev ? system_temp : beside;
}

bool pkexec_elevated_move(const fs::path& install_location, const fs::path& staging) {
  auto moved = run_and_wait(pkexec_argv(install_location.string(), staging.string()));
  if (!moved) {
    log::get("ombrel_plugin_updater::updater")
        ->debug("the elevated move failed: " + moved.error().message);
  }
  return moved.has_value();
}

InstallSteps system_install_steps() {
  InstallSteps steps;
  steps.rename = [](const fs::path& from, const fs::path& to) {
    // Each step returns 0 or an errno value, which lets install_bundle() choose the next way by
    // the kind of failure.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  };
  steps.exchange = [](const fs::path& a, const fs::path& b) {
#if defined(RENAME_EXCHANGE)
    // Swaps the two names in one step, so a bundle is at the install location at every moment.
    // Both paths must exist.
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
#else
    (void)a, (void)b;
    return ENOSYS;
#endif
  };
  // The AppleScript form runs through a macOS toolkit, which this tree does not have.
  if (platform::current().elevated_move == platform::ElevatedMove::Pkexec) {
    steps.elevated_move = &pkexec_elevated_move;
  }
  // The result is dropped: by then the new bundle is in place, and a failed touch must not turn
  // the install into an error.
  steps.touch = [](const fs::path& path) { (void)run_and_wait({"touch", path.string()}); };
  steps.run_installer = [](const std::vector<std::string>& argv) {
    return run_and_wait(argv).has_value();
  };
  return steps;
}

Result<void> install_bundle(std::span<const std::uint8_t> archive, const fs::path& install_location,
                            const ExpectedBundle& expected, const InstallSteps& steps) {
  // Declared first so that its destructor cleans up on each way out below.
  TempDirs dirs;
  OMBREL_TRY(create_temp_dirs(dirs, install_location));
  // The staging directory becomes the bundle: give it the mode a new directory gets, unless the
  // archive records its own.
  std::error_code ignored;
  // mkdtemp() creates the directory with mode 0700, which would shut other users out of the
  // installed program. With a mask of 022 this gives 0777 & ~022 = 0755. It comes before
  // unpacking, so that a mode from the archive wins.
  fs::permissions(dirs.staging, static_cast<fs::perms>(0777 & ~current_umask()), ignored);

  if (auto unpacked = unpack_bundle(archive, dirs.staging); !unpacked) {
    remove_quietly(dirs.staging);
    return unpacked;
  }
  // Checked while the bundle is still in staging: on a mismatch the installed version has not been
  // touched.
  if (auto stated = require_bundle_version(dirs.staging, expected.executable_name,
                                           expected.version);
      !stated) {
    tell_update(format("update: {}; nothing installed", stated.error().message));
    remove_quietly(dirs.staging);
    return stated;
  }
  // Here the directory beside the bundle could not be written to, so an exchange or rename by this
  // user is not tried at all.
  if (dirs.elsewhere) return elevated_move(install_location, dirs, steps);

  // A missing exchange step is treated like a kernel without the call.
  int error = steps.exchange ? steps.exchange(dirs.staging, install_location) : ENOSYS;
  if (error == 0) {
    // The staging path now holds the old bundle, kept until the new one has started.
    keep_previous(dirs.staging, generations_of(install_location), steps);
    steps.touch(install_location);
    return {};
  }
  // Permission is tested first, since moving the bundle aside would need the same rights as the
  // exchange. Any other error ends the install with the old bundle still in place.
  if (is_permission_error(error)) return elevated_move(install_location, dirs, steps);
  if (exchange_unsupported(error)) return move_aside_and_in(install_location, dirs, steps);
  remove_quietly(dirs.staging);
  return tl::unexpected(Error::io(errno_code(error)));
}

}  // namespace ombrel::updater

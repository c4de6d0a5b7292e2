// The previous generation of an installed bundle: kept beside the install location after an
// update until the new version has proved it starts, put back when it does not, and the version
// that was put back remembered so that the start-up task does not install it again. Every change
// of the install location is one directory exchange (as the install itself), or where the file
// system has none, two renames. Blocking file I/O; any thread, one at a time per install location.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "plugins/updater/error.h"
#include "plugins/updater/install.h"

namespace ombrel::updater {

// For an install location ".../Varnek.app": ".../.Varnek.app.previous" holds the bundle the
// last update replaced, ".../.Varnek.app.rolled-back" the version that was taken back out.
struct Generations {
  std::filesystem::path install;
  std::filesystem::path previous;
  std::filesystem::path rolled_back;
};
Generations generations_of(const std::filesystem::path& install_location);

// Moves the bundle an update has just replaced (now at `old_bundle`) to `previous`, in place of
// any older one. On failure nothing is kept, so a rollback never finds an older generation.
void keep_previous(const std::filesystem::path& old_bundle, const Generations& generations,
                   const InstallSteps& steps);

bool has_previous(const Generations& generations);
void discard_previous(const Generations& generations);

// Puts the previous bundle back at the install location and removes the one it replaces.
// `Io` when there is no previous bundle or the exchange fails (the install location is then
// unchanged).
[[nodiscard]] Result<void> put_previous_back(const Generations& generations,
                                             const InstallSteps& steps);

// The record of the version taken back out (`Generations::rolled_back`, or a package's,
// kept_package.h). Written atomically (a new file renamed over the old).
[[nodiscard]] Result<void> remember_rolled_back(const std::filesystem::path& record,
                                                const std::string& version);
std::optional<std::string> rolled_back_version(const std::filesystem::path& record);
void forget_rolled_back(const std::filesystem::path& record);

// A line that explains what the updater refused or why an older version runs: to the log and to
// standard error, which is seen where no log sink is installed.
void tell_update(const std::string& line);

}  // namespace ombrel::updater

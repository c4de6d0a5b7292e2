// The package this updater installed last, kept in the program's cache folder so that a .deb
// version that fails its first start can be rolled back by reinstalling the one before it. One
// generation: "installed.deb"; while a new version's first start is watched, the package just
// installed waits beside it as "pending.deb" and takes its place once the version has started.
// The names are fixed, so nothing of a manifest reaches a path. A version installed by hand has
// no package kept: it cannot be rolled back. Blocking file I/O; any thread, one caller at a
// time per folder. Failures are `Io` errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "plugins/updater/deb_install.h"
#include "plugins/updater/error.h"

namespace ombrel::updater {

struct KeptPackages {
  std::filesystem::path folder;
  std::filesystem::path installed;
  std::filesystem::path pending;
  std::filesystem::path rolled_back;  // the record of rollback.h
};
KeptPackages kept_packages_in(const std::filesystem::path& folder);

// Writes the package just installed as the pending one, in a folder made for the user alone.
[[nodiscard]] Result<void> keep_pending(const KeptPackages& packages,
                                        std::span<const std::uint8_t> package);
// The version started: its package replaces the one kept before.
void promote_pending(const KeptPackages& packages);
// The version failed: its package is never reinstalled.
void discard_pending(const KeptPackages& packages);
bool has_installed(const KeptPackages& packages);

// Installs the kept package again, which must state `version`, through the same elevated
// installer as an update, with downgrades allowed for this step alone.
[[nodiscard]] Result<void> reinstall_kept(const KeptPackages& packages, const std::string& version,
                                          const CommandRunner& run,
                                          const DebVersionReader& read_version = dpkg_deb_version);

}  // namespace ombrel::updater

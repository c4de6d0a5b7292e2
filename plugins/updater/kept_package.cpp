#include "plugins/updater/kept_package.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

#include "plugins/updater/file_steps.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;

Error errno_error(int error) { return Error::io(errno_code(error)); }

// The folder, for the user alone; a folder of someone else's, or a link, is refused.
Result<void> own_folder(const fs::path& folder) {
  std::error_code code;
  fs::create_directories(folder.parent_path(), code);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return tl::unexpected(errno_error(errno));
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return tl::unexpected(errno_error(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return tl::unexpected(
        Error::io(errno_code(EPERM), "the folder for kept packages is not the user's alone"));
  }
  return {};
}

}  // namespace

KeptPackages kept_packages_in(const fs::path& folder) {
  return {folder, folder / "installed.deb", folder / "pending.deb", folder / "rolled-back"};
}

Result<void> keep_pending(const KeptPackages& packages, std::span<const std::uint8_t> package) {
  OMBREL_TRY(own_folder(packages.folder));
  const fs::path written = packages.folder / "pending.deb.new";
  remove_quietly(written);
  auto wrote = write_new_file(written, package);
  if (wrote && ::rename(written.c_str(), packages.pending.c_str()) != 0) {
    wrote = tl::unexpected(errno_error(errno));
  }
  if (!wrote) remove_quietly(written);
  return wrote;
}

void promote_pending(const KeptPackages& packages) {
  std::error_code code;
  if (!fs::is_regular_file(fs::symlink_status(packages.pending, code))) return;
  // Over the older one in one step: there is always one package, old or new, to go back to.
  if (::rename(packages.pending.c_str(), packages.installed.c_str()) != 0) {
    discard_pending(packages);
  }
}

void discard_pending(const KeptPackages& packages) { remove_quietly(packages.pending); }

bool has_installed(const KeptPackages& packages) {
  std::error_code code;
  return fs::is_regular_file(fs::symlink_status(packages.installed, code));
}

Result<void> reinstall_kept(const KeptPackages& packages, const std::string& version,
                            const CommandRunner& run, const DebVersionReader& read_version) {
  if (!has_installed(packages)) {
    return tl::unexpected(Error::io(errno_code(ENOENT), "no package is kept"));
  }
  std::ifstream in(packages.installed, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    return tl::unexpected(Error::io(errno_code(EIO), "cannot read the kept package"));
  }
  // Through a private copy, as an update goes in: the file in the cache stays the user's to
  // change, the copy root reads is not.
  return install_deb(bytes, {version, true}, run, read_version);
}

}  // namespace ombrel::updater

#include "plugins/updater/rollback.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "ombrel/base/log.h"
#include "plugins/updater/file_steps.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;

fs::path sibling(const fs::path& install, std::string_view suffix) {
  return install.parent_path() / ("." + install.filename().string() + std::string(suffix));
}

}  // namespace

Generations generations_of(const fs::path& install_location) {
  fs::path install = install_location;
  // "Varnek.app/" names the same bundle as "Varnek.app".
  if (!install.has_filename()) install = install.parent_path();
  return {install, sibling(install, ".previous"), sibling(install, ".rolled-back")};
}

void keep_previous(const fs::path& old_bundle, const Generations& generations,
                   const InstallSteps& steps) {
  discard_previous(generations);
  // A rename that fails leaves nothing behind: the update then simply keeps no previous copy.
  (void)steps.rename(old_bundle, generations.previous);
}

bool has_previous(const Generations& generations) {
  std::error_code code;
  return fs::is_directory(fs::symlink_status(generations.previous, code));
}

void discard_previous(const Generations& generations) { remove_quietly(generations.previous); }

Result<void> put_previous_back(const Generations& generations, const InstallSteps& steps) {
  if (!has_previous(generations)) {
    return tl::unexpected(Error::io(errno_code(ENOENT), "no previous version is kept"));
  }
  int error = steps.exchange ? steps.exchange(generations.previous, generations.install) : ENOSYS;
  if (exchange_unsupported(error)) {
    // Without an exchange: the new bundle out of the way first, then the previous one in.
    const fs::path failed = sibling(generations.install, ".failed");
    remove_quietly(failed);
    error = steps.rename(generations.install, failed);
    if (error == 0) {
      error = steps.rename(generations.previous, generations.install);
      if (error != 0) {
        steps.rename(failed, generations.install);
      } else {
        remove_quietly(failed);
      }
    }
  }
  if (error != 0) return tl::unexpected(Error::io(errno_code(error)));
  // After an exchange the previous path holds the version that failed.
  discard_previous(generations);
  steps.touch(generations.install);
  return {};
}

Result<void> remember_rolled_back(const fs::path& record, const std::string& version) {
  const fs::path written = fs::path(record.string() + ".new");
  {
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out << version << '\n';
    out.flush();
    if (!out) return tl::unexpected(Error::io(errno_code(EIO), "cannot write " + written.string()));
  }
  if (::rename(written.c_str(), record.c_str()) != 0) {
    int error = errno;
    remove_quietly(written);
    return tl::unexpected(Error::io(errno_code(error)));
  }
  return {};
}

std::optional<std::string> rolled_back_version(const fs::path& record) {
  std::ifstream in(record, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

void forget_rolled_back(const fs::path& record) {
  std::error_code ignored;
  fs::remove(record, ignored);
}

void tell_update(const std::string& line) {
  log::get("ombrel_plugin_updater::updater")->error(line);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace ombrel::updater

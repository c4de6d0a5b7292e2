#include "plugins/updater/deb_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "plugins/updater/file_steps.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;

Error errno_error(int error) { return Error::io(errno_code(error)); }

struct RemovedOnReturn {
  fs::path path;
  ~RemovedOnReturn() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

Result<void> write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(errno_error(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return tl::unexpected(errno_error(error));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return tl::unexpected(errno_error(errno));
  return {};
}

}  // namespace

std::vector<std::string> deb_install_argv(const std::string& package_path) {
  // An absolute installer path: pkexec would otherwise look it up on the caller's PATH.
  return {"pkexec", "/usr/bin/apt-get", "install", "-y", "--allow-downgrades", package_path};
}

Result<void> install_deb(std::span<const std::uint8_t> package, const CommandRunner& run) {
  std::error_code code;
  fs::path temp = fs::temp_directory_path(code);
  if (code) return tl::unexpected(Error::io(code));
  // Private to this user, so nobody else can swap the verified file before root reads it.
  std::string pattern = (temp / (std::string(kDebPrefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return tl::unexpected(errno_error(errno));
  RemovedOnReturn directory{pattern};
  // apt-get takes an argument as a file only when it ends in ".deb".
  fs::path file = directory.path / "update.deb";
  if (auto written = write_new_file(file, package); !written) return written;
  if (!run(deb_install_argv(file.string()))) return fail(ErrorKind::DebInstallFailed);
  return {};
}

}  // namespace ombrel::updater

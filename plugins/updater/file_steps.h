// Small pieces the install, the rollback and the kept package move and write files with. Any
// thread; blocking file I/O.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

#include "plugins/updater/error.h"

namespace ombrel::updater {

inline std::error_code errno_code(int error) {
  return std::error_code(error, std::generic_category());
}

// The file system or kernel has no atomic directory exchange.
inline bool exchange_unsupported(int error) {
  return error == ENOSYS || error == EINVAL || error == ENOTSUP;
}

inline void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// A file that did not exist, for its owner alone, holding `bytes` (never through a link).
inline Result<void> write_new_file(const std::filesystem::path& path,
                                   std::span<const std::uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(Error::io(errno_code(errno)));
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return tl::unexpected(Error::io(errno_code(error)));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return tl::unexpected(Error::io(errno_code(errno)));
  return {};
}

}  // namespace ombrel::updater

// Small pieces the install and the rollback both move bundles with. Pure; any thread.
#pragma once

#include <cerrno>
#include <filesystem>
#include <system_error>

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

}  // namespace ombrel::updater

// The one wrapper around libarchive: unpacks a gzip-compressed tar archive held in memory into a
// directory, streaming through a 32 KiB read buffer. The first path component of every entry is
// dropped (a leading "." counts as one), so the archive's top directory becomes the destination
// itself. Only gzip-compressed archives are read, and what they unpack to is bounded. Entries that
// would land outside the destination (absolute paths, "..", links pointing out) and special files
// are refused. Blocking file I/O; call from a worker thread. Failures are `Io` errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "plugins/updater/error.h"

namespace ombrel::updater {

inline constexpr std::size_t kArchiveReadBuffer = 32 * 1024;

// Far above any bundle of this program (see docs/operations.md), far below what fills a disk.
struct UnpackLimits {
  std::uint64_t max_bytes = 8ull << 30;
  std::uint64_t max_entries = 200'000;
};

// `destination` must exist. Modes (without set-id and sticky bits) and modification times are
// applied; ownership and extended attributes are not.
[[nodiscard]] Result<void> unpack_bundle(std::span<const std::uint8_t> archive,
                                         const std::filesystem::path& destination,
                                         const UnpackLimits& limits = {});

}  // namespace ombrel::updater

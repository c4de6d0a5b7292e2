#include "plugins/updater/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ombrel/base/format.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;

struct ReadArchive {
  archive* handle = archive_read_new();
  ~ReadArchive() { archive_read_free(handle); }
};

struct WriteDisk {
  archive* handle = archive_write_disk_new();
  ~WriteDisk() { archive_write_free(handle); }
};

struct MemorySource {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
};

la_ssize_t read_chunk(archive*, void* user, const void** buffer) {
  auto* source = static_cast<MemorySource*>(user);
  std::size_t length = std::min(kArchiveReadBuffer, source->bytes.size() - source->offset);
  *buffer = source->bytes.data() + source->offset;
  source->offset += length;
  return static_cast<la_ssize_t>(length);
}

Error io_failure(std::string text) { return Error(ErrorKind::Io, std::move(text)); }

Error archive_failure(archive* handle, std::string_view what) {
  const char* detail = archive_error_string(handle);
  return io_failure(format("{}: {}", what, detail ? detail : "unknown archive error"));
}

// The relative components of an archive path, or nothing if it is absolute or climbs with "..".
// A leading "." is kept as a component, so that "./Contents/x" loses the "." and not "Contents".
std::optional<std::vector<std::string>> safe_components(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && (part != "." || parts.empty())) parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

fs::path join(const fs::path& root, const std::vector<std::string>& parts, std::size_t skip) {
  fs::path out = root;
  for (std::size_t i = skip; i < parts.size(); ++i) out /= parts[i];
  return out;
}

// A relative symbolic link target stays inside the destination when resolved from the link's
// directory (`depth` components below the destination). ".." is allowed only before the first
// name: after a name it could climb out of a directory that is itself a link.
bool link_stays_inside(std::string_view target, std::size_t depth) {
  if (target.empty() || target.front() == '/') return false;
  long level = static_cast<long>(depth);
  bool descended = false;
  while (!target.empty()) {
    auto slash = target.find('/');
    std::string_view part = target.substr(0, slash);
    if (part == "..") {
      if (descended || --level < 0) return false;
    } else if (!part.empty() && part != ".") {
      descended = true;
    }
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return true;
}

Result<void> copy_data(archive* reader, archive* writer) {
  const void* block;
  std::size_t size;
  la_int64_t offset;
  while (true) {
    int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    if (status < ARCHIVE_WARN) return tl::unexpected(archive_failure(reader, "archive read"));
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
      return tl::unexpected(archive_failure(writer, "unpacking"));
    }
  }
}

}  // namespace

Result<void> unpack_bundle(std::span<const std::uint8_t> bytes, const fs::path& destination,
                           const UnpackLimits& limits) {
  std::error_code code;
  // A symbolic link in the destination's own path would trip the symlink guard below.
  fs::path root = fs::canonical(destination, code);
  if (code) return tl::unexpected(Error::io(code));

  ReadArchive reader;
  WriteDisk writer;
  if (!reader.handle || !writer.handle) return tl::unexpected(io_failure("out of memory"));
  archive_read_support_filter_gzip(reader.handle);
  archive_read_support_format_tar(reader.handle);
  archive_write_disk_set_options(writer.handle, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                    ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                    ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  MemorySource source{bytes};
  if (archive_read_open(reader.handle, &source, nullptr, &read_chunk, nullptr) != ARCHIVE_OK) {
    return tl::unexpected(archive_failure(reader.handle, "archive"));
  }
  // The gzip filter passes data it does not recognise through unchanged.
  if (archive_filter_code(reader.handle, 0) != ARCHIVE_FILTER_GZIP) {
    return tl::unexpected(io_failure("archive: the update is not gzip-compressed"));
  }

  std::uint64_t budget = limits.max_bytes;
  std::uint64_t entries = 0;
  archive_entry* entry;
  while (true) {
    int status = archive_read_next_header(reader.handle, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return tl::unexpected(archive_failure(reader.handle, "archive"));
    if (++entries > limits.max_entries) {
      return tl::unexpected(
          io_failure(format("the archive has more than {} entries", limits.max_entries)));
    }

    const char* raw_path = archive_entry_pathname(entry);
    if (!raw_path) return tl::unexpected(io_failure("archive entry without a readable path"));
    auto parts = safe_components(raw_path);
    if (!parts) {
      return tl::unexpected(io_failure(format("archive entry {} leaves the bundle", raw_path)));
    }
    const char* hardlink = archive_entry_hardlink(entry);
    mode_t type = archive_entry_filetype(entry);
    if (!hardlink && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
      return tl::unexpected(io_failure(format("archive entry {} is a special file", raw_path)));
    }
    if (parts->size() <= 1 && type != AE_IFDIR) {
      return tl::unexpected(io_failure(format("archive entry {} is outside the bundle", raw_path)));
    }
    fs::path target = join(root, *parts, 1);

    if (hardlink) {
      auto link_parts = safe_components(hardlink);
      if (!link_parts || link_parts->size() <= 1) {
        return tl::unexpected(io_failure(format("archive link {} leaves the bundle", raw_path)));
      }
      archive_entry_copy_hardlink(entry, join(root, *link_parts, 1).c_str());
    }
    if (type == AE_IFLNK) {
      const char* link_target = archive_entry_symlink(entry);
      if (!link_target || !link_stays_inside(link_target, parts->size() - 2)) {
        return tl::unexpected(io_failure(format("archive link {} leaves the bundle", raw_path)));
      }
    }

    if (target != root) {
      fs::create_directories(target.parent_path(), code);
      if (code) return tl::unexpected(Error::io(code));
    }
    // The tar reader yields exactly the declared size, and the writer extends a file to it, so
    // the declared sizes are what lands on disk; nothing is created past the bound.
    const auto size =
        static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
    if (size > budget) {
      return tl::unexpected(
          io_failure(format("the archive unpacks to more than {} bytes", limits.max_bytes)));
    }
    budget -= size;
    archive_entry_copy_pathname(entry, target.c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

    if (archive_write_header(writer.handle, entry) < ARCHIVE_WARN) {
      return tl::unexpected(archive_failure(writer.handle, "unpacking"));
    }
    if (archive_entry_size(entry) > 0) {
      OMBREL_TRY(copy_data(reader.handle, writer.handle));
    }
    if (archive_write_finish_entry(writer.handle) < ARCHIVE_WARN) {
      return tl::unexpected(archive_failure(writer.handle, "unpacking"));
    }
  }
  // Directory modes and times are applied last, so a read-only directory can still be filled.
  if (archive_write_close(writer.handle) < ARCHIVE_WARN) {
    return tl::unexpected(archive_failure(writer.handle, "unpacking"));
  }
  return {};
}

}  // namespace ombrel::updater

// The update archive unpacker, gzip-compressed here so that the fuzzer works on the tar. Input:
// "R" and raw tar data, or lines of entries that are written into a tar here, "<kind><path>" with
// a tab and the content or link target; kinds: f file, s file with set-id and sticky bits,
// d directory, l symbolic link, h hard link, p FIFO. Oracle: whatever the outcome, nothing exists
// beside the staging folder, every link inside it resolves inside it, and nothing in it is a
// special file or carries set-id bits.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/updater/archive.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> gzip(const std::uint8_t* data, std::size_t size) {
  z_stream stream{};
  deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&stream, size) + 32);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

la_ssize_t append(archive*, void* out, const void* bytes, std::size_t size) {
  const auto* begin = static_cast<const std::uint8_t*>(bytes);
  static_cast<std::vector<std::uint8_t>*>(out)->insert(
      static_cast<std::vector<std::uint8_t>*>(out)->end(), begin, begin + size);
  return static_cast<la_ssize_t>(size);
}

std::vector<std::uint8_t> tar_of(std::string_view lines) {
  std::vector<std::uint8_t> out;
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_set_bytes_in_last_block(writer, 1);
  archive_write_open2(writer, &out, nullptr, append, nullptr, nullptr);
  while (!lines.empty()) {
    auto end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    if (line.size() < 2) continue;
    auto tab = line.find('\t');
    const std::string path(line.substr(1, tab == std::string_view::npos ? tab : tab - 1));
    const std::string value(tab == std::string_view::npos ? "" : line.substr(tab + 1));
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, path.c_str());
    archive_entry_set_perm(entry, 0755);
    switch (line[0]) {
      case 's':
        archive_entry_set_perm(entry, 07755);
        [[fallthrough]];
      case 'f':
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(value.size()));
        break;
      case 'd':
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case 'l':
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, value.c_str());
        break;
      case 'h':
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, value.c_str());
        break;
      default:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    if (archive_write_header(writer, entry) == ARCHIVE_OK && archive_entry_size(entry) > 0) {
      archive_write_data(writer, value.data(), value.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

bool inside(const fs::path& path, const fs::path& root) {
  auto relative = path.lexically_normal().lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

void check(const fs::path& base, const fs::path& stage) {
  for (const auto& entry : fs::directory_iterator(base)) {
    if (entry.path() != stage) __builtin_trap();
  }
  // A hard link's other names must all be in the stage too.
  std::map<ino_t, std::pair<nlink_t, nlink_t>> links;  // inode: (count, names seen)
  for (const auto& entry : fs::recursive_directory_iterator(stage)) {
    struct stat info {};
    if (lstat(entry.path().c_str(), &info) != 0) __builtin_trap();
    if (S_ISLNK(info.st_mode)) {
      // Followed for real, so that a link through another link is judged where it lands.
      std::error_code code;
      auto resolved = fs::weakly_canonical(entry.path(), code);
      if (code) resolved = entry.path().parent_path() / fs::read_symlink(entry.path());
      if (!inside(resolved, stage)) __builtin_trap();
    } else if (S_ISREG(info.st_mode)) {
      if (info.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) __builtin_trap();
      auto& [count, seen] = links[info.st_ino];
      count = info.st_nlink;
      ++seen;
    } else if (!S_ISDIR(info.st_mode)) {
      __builtin_trap();  // special files are refused
    }
  }
  for (const auto& [inode, counts] : links) {
    if (counts.first != counts.second) __builtin_trap();
  }
}

// Directories the archive made read-only must not stop the check or the cleanup.
void open_up(const fs::path& stage) {
  fs::permissions(stage, fs::perms::owner_all, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(stage)) {
    std::error_code code;  // a link loop is no directory
    if (entry.is_directory(code) && !entry.is_symlink(code)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path base = [] {
    // In memory: the unpacker does many small file operations per input.
    char pattern[] = "/dev/shm/varnek-archive-fuzz-XXXXXX";
    fs::path made = fs::canonical(mkdtemp(pattern));
    // Relative paths written by mistake would land here, where the check sees them.
    fs::current_path(made);
    return made;
  }();
  static const bool cleanup = std::atexit([] { fs::remove_all(base); }) == 0;
  (void)cleanup;
  const fs::path stage = base / "stage";
  fs::create_directory(stage);

  std::vector<std::uint8_t> tar;
  if (size > 0 && data[0] == 'R') {
    tar.assign(data + 1, data + size);
  } else {
    tar = tar_of({reinterpret_cast<const char*>(data), size});
  }
  auto archive = gzip(tar.data(), tar.size());
  // Small bounds keep a declared size from filling the disk.
  (void)ombrel::updater::unpack_bundle(archive, stage, {1 << 20, 64});
  open_up(stage);
  check(base, stage);
  fs::remove_all(stage);
  return 0;
}

// The update archive unpacker on arbitrary tar data, gzip-compressed here so that the fuzzer works
// on the tar structure. Oracle: whatever the outcome, nothing exists beside the staging folder
// and every link inside it resolves inside it.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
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
    if (entry.is_directory() && !entry.is_symlink()) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path base = [] {
    char pattern[] = "/tmp/varnek-archive-fuzz-XXXXXX";
    fs::path made = fs::canonical(mkdtemp(pattern));
    // Relative paths written by mistake would land here, where the check sees them.
    fs::current_path(made);
    return made;
  }();
  const fs::path stage = base / "stage";
  fs::create_directory(stage);

  auto archive = gzip(data, size);
  // Small bounds keep a declared size from filling the disk.
  (void)ombrel::updater::unpack_bundle(archive, stage, {1 << 20, 64});
  open_up(stage);
  check(base, stage);
  fs::remove_all(stage);
  return 0;
}

// Temporary directories and whole-file reads and writes for tests that touch the file system.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varnek_test {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, without an error.
inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

class TempDir {
 public:
  explicit TempDir(const fs::path& root = fs::temp_directory_path()) {
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated buffer.
    std::string pattern = (root / "varnek_test_XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~TempDir() {
    // Errors are swallowed because an exception leaving a destructor would end the program.
    std::error_code ignored;
    // Restore write access first so read-only test directories can be removed.
    for (auto it = fs::recursive_directory_iterator(m_path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      // Links are skipped since permissions() follows them and would change a target outside the
      // tree. The step into a directory comes with the next increment, after its access is
      // restored.
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
    fs::remove_all(m_path, ignored);
  }
  // A copy would remove the same directory again, or while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

}  // namespace varnek_test

/*
 * Answers the path code's questions about the system: variables, the user database, files and the
 * running executable. A failed lookup becomes an empty optional, so callers can go on to their
 * next source. One stateless instance is shared by the whole process.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "ombrel/path/environment.h"
#include "ombrel/process/restart.h"

namespace ombrel::path {
namespace {

namespace fs = std::filesystem;

class SystemEnvironment final : public Environment {
 public:
  std::optional<std::string> variable(std::string_view name) const override {
    // `getenv` needs a terminated string, which a view does not promise. A variable that is set
    // but empty gives an empty string, not nothing.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  }

  std::optional<std::string> user_database_home() const override {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // `sysconf` may give -1 when it knows no limit, so a fixed starting size is used and the loop
    // doubles it while the entry does not fit.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
      buffer.resize(buffer.size() * 2);
    }
    if (!found || !found->pw_dir) return std::nullopt;
    // `pw_dir` points into `buffer`, so the text is copied before the buffer goes.
    return std::string(found->pw_dir);
  }

  // Linux reports no per-user temporary directory beyond TMPDIR.
  std::optional<std::string> system_temp_dir() const override { return std::nullopt; }

  std::optional<std::string> read_file(const std::string& path) const override {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::optional<std::string> executable() const override {
    auto path = process::current_executable();
    if (!path) return std::nullopt;
    return path->string();
  }

  std::optional<std::string> canonical(const std::string& path) const override {
    std::error_code error;
    auto resolved = fs::canonical(path, error);
    if (error) return std::nullopt;
    return resolved.string();
  }

  bool in_build_tree(const std::string& directory) const override {
    // OMBREL_BUILD_DIR is the build tree's path, defined for this file by the build.
    static const std::string build_dir = [] {
      std::error_code error;
      // Resolved once, on first use, and allowed to name a path that does not exist. `directory`
      // is compared as text, so it should be canonical too.
      auto resolved = fs::weakly_canonical(OMBREL_BUILD_DIR, error);
      return (error ? fs::path(OMBREL_BUILD_DIR) : resolved).string();
    }();
    // The added slash keeps "/b/output" from counting as inside "/b/out".
    return directory == build_dir || directory.starts_with(build_dir + "/");
  }
};

}  // namespace

std::shared_ptr<const Environment> system_environment() {
  static const auto env = std::make_shared<const SystemEnvironment>();
  return env;
}

}  // namespace ombrel::path

// The permission store's reader on arbitrary files: whatever it keeps must be written back and
// read again as the same answers.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "ombrel/browser/permission_store.h"

using ombrel::browser::PermissionStore;

namespace {

// Writes `answers` through a store of its own and reads the file back.
PermissionStore::Answers round_trip(const PermissionStore::Answers& answers) {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "store-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  const std::string path = folder + "/permissions.json";
  std::filesystem::remove(path);
  {
    PermissionStore store(path);
    for (const auto& [origin, entries] : answers) {
      for (const auto& [permission, allowed] : entries) {
        if (!store.remember(origin, permission, allowed)) std::abort();
      }
    }
  }
  PermissionStore::Answers back;
  PermissionStore again(path);
  for (const auto& [origin, entries] : answers) {
    for (const auto& [permission, allowed] : entries) {
      if (auto answer = again.answer(origin, permission)) back[origin][permission] = *answer;
    }
  }
  return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto answers = PermissionStore::parse(text);
  if (answers && !answers->empty() && round_trip(*answers) != *answers) std::abort();
  return 0;
}

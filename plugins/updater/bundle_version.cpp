#include "plugins/updater/bundle_version.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "ombrel/base/format.h"
#include "ombrel/base/plist.h"
#include "ombrel/web/semver.h"
#include "plugins/updater/file_steps.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;

// Longer than any version this program is released under; a record that runs on is not one.
constexpr std::size_t kMaxVersionLength = 64;

bool is_version_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-' || c == '+';
}

// Streams the file: an executable is tens of MiB. A record cut by a chunk's end is found in the
// next, which starts with the previous chunk's tail.
std::optional<std::string> version_record_of(const fs::path& executable) {
  std::ifstream in(executable, std::ios::binary);
  if (!in) return std::nullopt;
  const std::size_t overlap = kVersionRecordOpen.size() + kMaxVersionLength + 1;
  std::vector<char> chunk(1 << 20);
  std::string window;
  std::optional<std::string> found;
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    window.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (auto record = version_record_in(window)) {
      if (found && *found != *record) return std::nullopt;
      found = record;
    }
    if (window.size() > overlap) window.erase(0, window.size() - overlap);
  }
  return found;
}

}  // namespace

std::optional<std::string> version_record_in(std::string_view bytes) {
  std::optional<std::string> found;
  for (std::size_t at = bytes.find(kVersionRecordOpen); at != std::string_view::npos;
       at = bytes.find(kVersionRecordOpen, at + 1)) {
    const std::size_t start = at + kVersionRecordOpen.size();
    std::size_t end = start;
    while (end < bytes.size() && end - start <= kMaxVersionLength && is_version_char(bytes[end])) {
      ++end;
    }
    // The reader's own copy of the opening text is followed by its terminating zero.
    if (end == start || end >= bytes.size() || bytes[end] != ']') continue;
    std::string version(bytes.substr(start, end - start));
    if (found && *found != version) return std::nullopt;
    found = std::move(version);
  }
  return found;
}

std::optional<std::string> bundle_version(const fs::path& bundle,
                                          const std::string& executable_name) {
  const fs::path info_plist = bundle / "Contents" / "Info.plist";
  if (auto stated = plist::string_value(info_plist, "CFBundleShortVersionString")) return stated;
  std::error_code code;
  fs::path executable = bundle / executable_name;
  if (fs::exists(info_plist, code)) {
    executable = bundle / "Contents" / "MacOS" /
                 plist::string_value(info_plist, "CFBundleExecutable").value_or(executable_name);
  }
  // A link could name a file outside the bundle, which says nothing about it.
  if (!fs::is_regular_file(fs::symlink_status(executable, code))) return std::nullopt;
  return version_record_of(executable);
}

bool same_version(const std::string& a, const std::string& b) {
  auto first = web::parse_manifest_version(a);
  auto second = web::parse_manifest_version(b);
  if (first && second) return *first == *second;
  return a == b;
}

Result<void> require_bundle_version(const fs::path& bundle, const std::string& executable_name,
                                    const std::string& expected) {
  auto stated = bundle_version(bundle, executable_name);
  if (!stated) {
    return tl::unexpected(Error::io(
        errno_code(EINVAL),
        format("the archive offered as version {} states no version of its own", expected)));
  }
  if (!same_version(*stated, expected)) {
    return tl::unexpected(
        Error::io(errno_code(EINVAL),
                  format("the archive offered as version {} holds version {}", expected, *stated)));
  }
  return {};
}

}  // namespace ombrel::updater

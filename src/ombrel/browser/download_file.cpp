#include "ombrel/browser/download_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "ombrel/base/format.h"

namespace ombrel::browser {
namespace {

// A name's bytes as the file system allows them, with room left for " (n)".
constexpr std::size_t kLongestName = 200;

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '.' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Where the extension starts: the last dot, or the one before a short compression suffix.
std::size_t extension_at(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  for (std::string_view inner : {".gz", ".bz2", ".xz", ".zst"}) {
    if (name.substr(dot) == inner) {
      auto before = name.rfind('.', dot - 1);
      if (before != std::string_view::npos && before > 0) return before;
    }
  }
  return dot;
}

}  // namespace

std::string clean_file_name(std::string_view suggested) {
  // Only the last part of a path counts, whichever separator it uses.
  if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  // Control characters and line breaks of every kind: C0, DEL, C1 (U+0080 to U+009F), and
  // U+2028 and U+2029.
  std::string name;
  for (std::size_t i = 0; i < suggested.size(); ++i) {
    const auto c = static_cast<unsigned char>(suggested[i]);
    const auto next = [&](std::size_t k) {
      return i + k < suggested.size() ? static_cast<unsigned char>(suggested[i + k]) : 0;
    };
    if (c < 0x20 || c == 0x7f) {
      name += '_';
    } else if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
      name += '_';
      i += 1;
    } else if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
      name += '_';
      i += 2;
    } else {
      name += static_cast<char>(c);
    }
  }
  // Leading dots go too: no hidden file, and nothing of "." or "..".
  name = std::string(trim(name));
  if (name.size() > kLongestName) {
    const auto at = extension_at(name);
    std::string extension = at < name.size() ? name.substr(at) : "";
    if (extension.size() > 20) extension.clear();
    name = name.substr(0, kLongestName - extension.size());
    // Do not end inside a UTF-8 sequence.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
      name.pop_back();
    if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0xC0) name.pop_back();
    name += extension;
  }
  return name.empty() ? "download" : name;
}

std::string numbered_name(std::string_view name, unsigned n) {
  const auto at = extension_at(name);
  return format("{} ({}){}", name.substr(0, at), n, name.substr(at));
}

Result<std::string> reserve_download_file(const std::string& folder, std::string_view suggested) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::string name = clean_file_name(suggested);
  for (unsigned n = 0; n < 10000; ++n) {
    const std::string path = folder + "/" + (n == 0 ? name : numbered_name(name, n));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) break;
  }
  return fail(std::string(kNoDownloadFile));
}

}  // namespace ombrel::browser

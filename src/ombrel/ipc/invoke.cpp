/*
 * Looks up a header by folding ASCII letters alone, whatever the locale; the result points into
 * the caller's headers and is null when no name matches.
 */
#include "ombrel/ipc/invoke.h"

#include <algorithm>

namespace ombrel::ipc {

const std::string* find_header(const platform::Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    auto same = [](char a, char b) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
      return lower(a) == lower(b);
    };
    if (std::ranges::equal(key, name, same)) return &value;
  }
  return nullptr;
}

}  // namespace ombrel::ipc

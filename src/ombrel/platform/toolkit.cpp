/*
 * Finds request headers with a linear scan.
 */
#include "ombrel/platform/toolkit.h"

#include <strings.h>

namespace ombrel::platform {

std::optional<std::string> SchemeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The size check keeps a name from matching a longer key's prefix.
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace ombrel::platform

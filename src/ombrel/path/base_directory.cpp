/*
 * Turns a `$NAME` variable or a wire number into a directory, by a search of the table or by a
 * range-checked cast.
 */
#include "ombrel/path/base_directory.h"

#include <string>

#include "ombrel/base/format.h"
#include "ombrel/config/json_read.h"

namespace ombrel::path {

std::optional<BaseDirectory> from_variable(std::string_view variable) {
  for (const auto& entry : kBaseDirectories) {
    if (entry.variable == variable) return entry.directory;
  }
  return std::nullopt;
}

Result<void> decode(const nlohmann::json& value, BaseDirectory& out) {
  std::uint32_t number = 0;
  if (auto read = config::decode(value, number); !read) return read;
  // Checked at 32 bits, before the cast to the one-byte enum: 257 would otherwise wrap to 1 and
  // pass as Audio. `out` is untouched on failure.
  if (number < 1 || number > kBaseDirectoryCount) {
    std::string expected;
    for (std::size_t n = 1; n <= kBaseDirectoryCount; ++n) {
      if (n > 1) expected += ", ";
      expected += std::to_string(n);
    }
    return fail(format(kInvalidBaseDirectory, number, expected));
  }
  out = static_cast<BaseDirectory>(number);
  return {};
}

}  // namespace ombrel::path

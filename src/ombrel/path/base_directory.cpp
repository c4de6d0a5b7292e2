#include "ombrel/path/base_directory.h"

#include <string>

#include "ombrel/base/format.h"
#include "ombrel/base/json_read.h"

namespace ombrel::path {

std::optional<BaseDirectory> from_variable(std::string_view variable) {
  for (const auto& entry : kBaseDirectories) {
    if (entry.variable == variable) return entry.directory;
  }
  return std::nullopt;
}

namespace {

// Whether a number lies within 1..23, compared in its own kind so that no value wraps.
bool within_range(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n >= 1 && n <= kBaseDirectoryCount;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    return n >= 1 && n <= static_cast<std::int64_t>(kBaseDirectoryCount);
  }
  const auto n = value.get<double>();
  return n >= 1 && n <= static_cast<double>(kBaseDirectoryCount);
}

}  // namespace

Result<void> decode(const nlohmann::json& value, BaseDirectory& out) {
  // Every number outside 1..23, negative or past 32 bits too, names no directory; a value of
  // another kind, or a fraction within the range, is left to the integer reader.
  if (!value.is_number() || within_range(value)) {
    std::uint32_t number = 0;
    OMBREL_TRY(json::decode(value, number));
    out = static_cast<BaseDirectory>(number);
    return {};
  }
  std::string expected;
  for (std::size_t n = 1; n <= kBaseDirectoryCount; ++n) {
    if (n > 1) expected += ", ";
    expected += std::to_string(n);
  }
  return fail(format(kInvalidBaseDirectory, value.dump(), expected));
}

}  // namespace ombrel::path

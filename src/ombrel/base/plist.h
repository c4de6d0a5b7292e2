// Reading a property list (an `Info.plist`): one string value of its top dictionary. Any thread.
// A missing or unreadable file, a file that is no dictionary, or a key that names no string all
// give nullopt.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ombrel::plist {

[[nodiscard]] std::optional<std::string> string_value(const std::filesystem::path& file,
                                                      const char* key);

}  // namespace ombrel::plist

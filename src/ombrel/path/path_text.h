// Operations on path texts as page scripts expect them: splitting into components, normalising,
// joining, resolving against a working directory, and taking a path apart. Paths use "/" only.
// Pure functions on text; any thread. Failures carry the fixed texts below.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/base/result.h"

namespace ombrel::path {

inline constexpr std::string_view kNoParent = "path does not have a parent";
inline constexpr std::string_view kNoExtension = "path does not have an extension";
inline constexpr std::string_view kNoBasename = "path does not have a basename";

struct Component {
  enum class Kind { Root, CurDir, ParentDir, Normal };
  Kind kind;
  std::string_view text;
  std::size_t end;  // just past the component in the split path

  bool operator==(const Component& other) const { return kind == other.kind && text == other.text; }
};

// Root for a leading "/", repeated "/" as one, "." dropped except at the very start, ".." as a
// parent; no component for a trailing "/".
std::vector<Component> components(std::string_view path);

bool is_absolute(std::string_view path);

// Lexical: ".." takes off the last component, and disappears at the start of a relative path.
std::string normalize(std::string_view path);

// The texts joined with "/" and normalised, without a trailing "/"; "." when empty.
std::string join(std::span<const std::string> paths);

// `paths` applied in turn to `cwd` (an absolute text replaces what came before), then rebuilt
// without "." and "..".
std::string resolve(std::string_view cwd, std::span<const std::string> paths);

// The path without its last component, as written ("a" gives "", "/a" gives "/").
[[nodiscard]] Result<std::string> dirname(std::string_view path);

// The text after the last "." of the file name, without the dot.
[[nodiscard]] Result<std::string> extname(std::string_view path);

// The file name, less `ext` when it ends with it.
[[nodiscard]] Result<std::string> basename(std::string_view path,
                                           std::optional<std::string_view> ext);

// `tail` appended to `base` as a path: joined with "/", or in its place when absolute.
std::string push(std::string_view base, std::string_view tail);

}  // namespace ombrel::path

// What a page passes to the process commands: the arguments of a program, the options of a run,
// bytes for a child's input, and the output mode chosen by the `encoding` option. Decoded with
// the readers of base/json_read.h; pure, any thread. Failures carry the decoder's texts
// ("data did not match any variant of untagged enum ExecuteArgs", "unknown encoding {}").
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ombrel/base/result.h"
#include "ombrel/web/encoding.h"

namespace ombrel::shell {

// Absent or null: none; a string: one argument; a list of strings.
struct ExecuteArgs {
  std::variant<std::monostate, std::string, std::vector<std::string>> value;
};

struct CommandOptions {
  bool sidecar = false;
  std::optional<std::string> cwd;
  // Absent means inherit unchanged (an empty map); null clears the child's environment.
  std::optional<std::map<std::string, std::string>> env = std::map<std::string, std::string>{};
  std::optional<std::string> encoding;
};

// Bytes from a string (its UTF-8) or a list of byte values.
struct Buffer {
  std::string bytes;
};

// Strict UTF-8 text when `encoding` is absent, raw bytes for "raw", else text in that encoding.
struct OutputMode {
  enum class Kind { StrictUtf8, Raw, Text } kind = Kind::StrictUtf8;
  web::Encoding encoding = web::Encoding::Utf8;
};

[[nodiscard]] Result<void> decode(const nlohmann::json& value, ExecuteArgs& out);
[[nodiscard]] Result<void> decode(const nlohmann::json& value, CommandOptions& out);
[[nodiscard]] Result<void> decode(const nlohmann::json& value, Buffer& out);

// Fails with "unknown encoding {}".
[[nodiscard]] Result<OutputMode> output_mode(const std::optional<std::string>& encoding);

// Output bytes as the page receives them: a list of byte values in raw mode, else text. In a
// text encoding the encoding's own byte-order mark is dropped from the start; strict UTF-8 fails
// with the decoder's text.
[[nodiscard]] Result<nlohmann::json> output_value(std::string_view bytes, const OutputMode& mode);

}  // namespace ombrel::shell

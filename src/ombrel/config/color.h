// An RGBA colour as pages and the context write it: a hex text ("#fff", "ffffff", "#ffffff80"),
// an array [r, g, b] or [r, g, b, a], or an object {red, green, blue, alpha?}. Pure: any thread.
// A value of another form fails with "data did not match any variant of untagged enum InnerColor";
// a hex text of the wrong length with the hex-length message below.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ombrel/base/json_read.h"
#include "ombrel/base/result.h"
#include "ombrel/platform/appearance.h"

namespace ombrel::config {

using Json = nlohmann::json;

inline constexpr std::string_view kHexColorLengthError =
    "Invalid hex color length, must be either 3, 6 or 8, for example: #fff, #ffffff, or "
    "#ffffffff";
inline constexpr std::string_view kHexColorDigitError = "invalid digit found in string";

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;

  bool operator==(const Color&) const = default;
};

// Surrounding white space and one leading "#" are ignored.
[[nodiscard]] Result<Color> parse_hex_color(std::string_view text);

[[nodiscard]] Result<void> decode(const Json& value, Color& out);

inline platform::Rgba to_rgba(const Color& color) {
  return {color.red, color.green, color.blue, color.alpha};
}

inline std::optional<platform::Rgba> to_rgba(const std::optional<Color>& color) {
  if (!color) return std::nullopt;
  return to_rgba(*color);
}

}  // namespace ombrel::config

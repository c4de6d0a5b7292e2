/*
 * Reads a colour from JSON by trying its forms in turn: a string goes to parse_hex_color, whose
 * own error is passed on, while an array or object that does not fit ends in the one shared error
 * at the bottom. out is assigned once a form has been read in full, so a failed decode leaves it
 * as it was.
 */
#include "ombrel/config/color.h"

#include <array>
#include <optional>
#include <string>

namespace ombrel::config {

using namespace ombrel::json;
using json::decode;

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// alpha is optional so that an absent one can become 255 rather than 0.
struct ColorObject {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::optional<std::uint8_t> alpha;
};

const FieldTable<ColorObject>& color_object_fields() {
  static const auto table = FieldTable<ColorObject>("InnerColor")
                                .required("red", &ColorObject::red)
                                .required("green", &ColorObject::green)
                                .required("blue", &ColorObject::blue)
                                .field("alpha", &ColorObject::alpha);
  return table;
}

}  // namespace

Result<Color> parse_hex_color(std::string_view text) {
  // Trimming comes before the "#": " #fff " gives "fff", but "# fff" keeps its inner space and
  // fails on length 4.
  text = trim(text);
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 3 && text.size() != 6 && text.size() != 8) {
    return fail(std::string(kHexColorLengthError));
  }
  std::array<int, 8> digits{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    digits[i] = hex_digit(text[i]);
    if (digits[i] < 0) return fail(std::string(kHexColorDigitError));
  }
  auto byte = [&](std::size_t at) { return std::uint8_t(digits[at] * 16 + digits[at + 1]); };
  if (text.size() == 3) {
    // Times 17 doubles a digit, as 16 * d + d: "a" is 10 and gives 170, the same as "aa".
    return Color{std::uint8_t(digits[0] * 17), std::uint8_t(digits[1] * 17),
                 std::uint8_t(digits[2] * 17), 255};
  }
  // For "ffffff80" the last pair gives 8 * 16 + 0 = 128 as alpha.
  return Color{byte(0), byte(2), byte(4), text.size() == 8 ? byte(6) : std::uint8_t(255)};
}

Result<void> decode(const Json& value, Color& out) {
  if (value.is_string()) {
    out = OMBREL_TRY(parse_hex_color(value.get_ref<const std::string&>()));
    return {};
  }
  if (value.is_array() && (value.size() == 3 || value.size() == 4)) {
    // The fourth slot starts at 255, so [r, g, b] comes out opaque.
    std::array<std::uint8_t, 4> parts{0, 0, 0, 255};
    bool ok = true;
    for (std::size_t i = 0; i < value.size() && ok; ++i) ok = bool(decode(value[i], parts[i]));
    if (ok) {
      out = Color{parts[0], parts[1], parts[2], parts[3]};
      return {};
    }
  }
  if (value.is_object()) {
    ColorObject object;
    if (color_object_fields().read(value, object)) {
      out = Color{object.red, object.green, object.blue, object.alpha.value_or(255)};
      return {};
    }
  }
  return tl::unexpected(no_variant_matched("InnerColor"));
}

}  // namespace ombrel::config

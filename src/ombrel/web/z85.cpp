/*
 * Converts between raw bytes and Z85 text using one alphabet string: encoding indexes it by digit
 * value, decoding looks characters up in a reverse table built from it at compile time. Both
 * directions work in whole groups and return nullopt instead of a partial result.
 */
#include "ombrel/web/z85.h"

#include <array>

namespace ombrel::web {
namespace {
constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

constexpr std::array<int, 256> make_digits() {
  std::array<int, 256> digits{};
  // -1 marks bytes outside the alphabet, since 0 is a real digit.
  digits.fill(-1);
  for (int i = 0; i < 85; ++i) digits[static_cast<unsigned char>(kAlphabet[i])] = i;
  return digits;
}
constexpr auto kDigits = make_digits();
}  // namespace

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
    char group[5];
    // Division yields the lowest digit first, so the group is filled from its end.
    for (int d = 4; d >= 0; --d) {
      group[d] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // 64 bits are needed: "#####" decodes to 4437053124, which exceeds the 32-bit maximum of
    // 4294967295 and is refused below.
    std::uint64_t value = 0;
    for (std::size_t d = 0; d < 5; ++d) {
      int digit = kDigits[static_cast<unsigned char>(text[i + d])];
      if (digit < 0) return std::nullopt;
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xffffffffu) return std::nullopt;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((value >> shift) & 0xff);
  }
  return out;
}

}  // namespace ombrel::web

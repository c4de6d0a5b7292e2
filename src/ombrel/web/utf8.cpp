/*
 * Decodes and encodes UTF-8 one code point at a time, keeping no state between calls. The decoder
 * reports how many bytes it used even when they are ill-formed, so a caller that advances by that
 * length always makes progress. The lossy copy is such a loop, writing U+FFFD wherever the decoder
 * rejects a sequence.
 */
#include "ombrel/web/utf8.h"

namespace ombrel::web {

CodePoint next_code_point(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return {b0, 1, CodePoint::Status::valid};
  int needed = 0;
  char32_t value = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of values below 0x80.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1, value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
    needed = 2, value = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
    needed = 3, value = b0 & 0x07;
  } else {
    return {0xFFFD, 1, CodePoint::Status::invalid};
  }
  // Narrowing the second byte's range is what rules out overlong forms, surrogates and values
  // beyond U+10FFFF.
  for (int k = 1; k <= needed; ++k) {
    if (pos + k >= text.size()) return {0xFFFD, std::size_t(k), CodePoint::Status::incomplete};
    const auto b = static_cast<unsigned char>(text[pos + k]);
    // The offending byte is not counted, so the next call reads it as a fresh start: E2 41 gives
    // an invalid result of length 1, then the letter A.
    if (b < lower || b > upper) return {0xFFFD, std::size_t(k), CodePoint::Status::invalid};
    lower = 0x80, upper = 0xBF;
    // Each continuation byte adds six low bits: E2 82 AC goes 0x2, 0x82, 0x20AC, the euro sign.
    value = (value << 6) | (b & 0x3F);
  }
  return {value, std::size_t(needed) + 1, CodePoint::Status::valid};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const CodePoint c = next_code_point(bytes, i);
    if (c.valid()) {
      out.append(bytes.data() + i, c.length);
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += c.length;
  }
  return out;
}

}  // namespace ombrel::web

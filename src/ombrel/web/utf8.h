// UTF-8 read and written by the WHATWG rules: one decoder of a code point for every reader of
// UTF-8 in web/, the encoder of a code point, and the lossy decode. Pure functions; any thread.
// Nothing fails: an ill-formed sequence is reported in the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ombrel::web {

struct CodePoint {
  enum class Status : std::uint8_t {
    valid,
    invalid,     // the bytes from the position cannot start or continue a sequence
    incomplete,  // the text ends inside a sequence that was well formed so far
  };
  char32_t value;      // U+FFFD unless valid
  std::size_t length;  // bytes read: the sequence, or its maximal well-formed prefix (at least 1)
  Status status;

  bool valid() const { return status == Status::valid; }
};

// The code point that starts at `pos` (< text.size()). An ill-formed sequence is `length` bytes
// that one U+FFFD stands for, as the Encoding Standard's UTF-8 decoder counts them.
CodePoint next_code_point(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t code_point);

// Replaces ill-formed sequences with U+FFFD (the WHATWG "UTF-8 decode without BOM").
std::string utf8_lossy(std::string_view bytes);

}  // namespace ombrel::web

// Text decoding by the WHATWG Encoding Standard: label lookup, decoding with U+FFFD replacement for
// every encoding of the standard, the byte-order-mark rule of process output, and strict UTF-8.
// Output is UTF-8. Stateless; any thread. Lookup gives nullopt for an unknown label; only the
// strict UTF-8 decoder fails, with the texts below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ombrel/base/result.h"

namespace ombrel::web {

enum class Encoding : std::uint8_t {
  Utf8,
  Ibm866,
  Iso8859_2,
  Iso8859_3,
  Iso8859_4,
  Iso8859_5,
  Iso8859_6,
  Iso8859_7,
  Iso8859_8,
  Iso8859_8I,
  Iso8859_10,
  Iso8859_13,
  Iso8859_14,
  Iso8859_15,
  Iso8859_16,
  Koi8R,
  Koi8U,
  Macintosh,
  Windows874,
  Windows1250,
  Windows1251,
  Windows1252,
  Windows1253,
  Windows1254,
  Windows1255,
  Windows1256,
  Windows1257,
  Windows1258,
  XMacCyrillic,
  Gbk,
  Gb18030,
  Big5,
  EucJp,
  Iso2022Jp,
  ShiftJis,
  EucKr,
  Replacement,
  Utf16Be,
  Utf16Le,
  XUserDefined,
};

// The standard's "get an encoding": ASCII whitespace trimmed, ASCII case-insensitive.
std::optional<Encoding> encoding_for_label(std::string_view label);

// The encoding's name as the standard spells it ("UTF-8", "windows-1252", "Shift_JIS").
std::string_view encoding_name(Encoding encoding);

// Decodes every byte, malformed input becoming U+FFFD; byte-order marks are left as they are.
std::string decode(std::string_view bytes, Encoding encoding);

// Drops a leading byte-order mark only if it is the encoding's own (EF BB BF for UTF-8, FF FE for
// UTF-16LE, FE FF for UTF-16BE), then decodes as `decode` does.
std::string decode_with_bom_removal(std::string_view bytes, Encoding encoding);

// Strict UTF-8: the text itself, or "invalid utf-8 sequence of {} bytes from index {}" (the
// length of the maximal invalid prefix, usually 1) or "incomplete utf-8 byte sequence from index
// {}" (the input ends inside a sequence).
[[nodiscard]] Result<std::string> decode_utf8_strict(std::string_view bytes);

}  // namespace ombrel::web

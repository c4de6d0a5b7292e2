// Text by the WHATWG Encoding Standard: label lookup, decoding with U+FFFD replacement for every
// encoding of the standard, the byte-order-mark rule of process output, strict UTF-8, and the
// encoders. Decoded text is UTF-8. The functions are stateless, any thread; an Encoder belongs to
// one text at a time. Lookup gives nullopt for an unknown label; only the strict UTF-8 decoder
// fails, with the texts below; an encoder reports the code points it has no bytes for.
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

// An encoder of the standard, fed one code point at a time, built from the same index tables as
// the decoders. UTF-16BE, UTF-16LE and replacement encode as UTF-8 (the standard's output
// encoding). ISO-2022-JP keeps its state from one code point to the next.
class Encoder {
 public:
  explicit Encoder(Encoding encoding);

  // Appends the bytes of `code_point`. If the encoding has none, returns the code point to report
  // in its place (U+FFFD for the controls ISO-2022-JP must not pass), after any bytes that changed
  // ISO-2022-JP's state.
  [[nodiscard]] std::optional<char32_t> encode(char32_t code_point, std::string& out);

  // Appends what ends the text: ISO-2022-JP's return to ASCII; nothing for the others.
  void finish(std::string& out);

 private:
  enum class Jis : std::uint8_t { ascii, roman, jis0208 };

  std::optional<char32_t> encode_iso_2022_jp(char32_t code_point, std::string& out);
  void switch_to(Jis state, std::string& out);

  Encoding m_encoding;
  Jis m_state = Jis::ascii;
};

}  // namespace ombrel::web

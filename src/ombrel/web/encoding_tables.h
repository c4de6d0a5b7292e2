// The index tables of the legacy encodings, for the decoders and encoders of web/ only. Read-only
// data; any thread.
#pragma once

#include <cstdint>

#include "ombrel/web/encoding.h"

namespace ombrel::web::encoding_tables {

// Code points of bytes 0x80..0xFF, in the order of the single-byte members of `Encoding` (from
// IBM866 to x-mac-cyrillic); 0 where the byte is unmapped.
extern const std::uint16_t single_byte[27][128];

// Pointer to code point; 0 where the index has no entry.
extern const std::uint16_t jis0208[11280];
extern const std::uint16_t jis0212[8836];
extern const std::uint16_t euc_kr[23940];
extern const std::uint16_t gb18030[23940];
extern const std::uint32_t big5[19782];

// (pointer, code point) pairs, ascending by pointer.
extern const std::uint32_t gb18030_ranges[207][2];

// The single-byte index of an encoding, or nullptr for the others.
inline const std::uint16_t* single_byte_index(Encoding encoding) {
  if (encoding < Encoding::Ibm866 || encoding > Encoding::XMacCyrillic) return nullptr;
  auto position = static_cast<int>(encoding) - static_cast<int>(Encoding::Ibm866);
  // ISO-8859-8-I has no table of its own: it shares ISO-8859-8's.
  if (encoding >= Encoding::Iso8859_8I) --position;
  return single_byte[position];
}

}  // namespace ombrel::web::encoding_tables

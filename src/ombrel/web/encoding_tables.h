// The index tables of the legacy encodings, for the decoders in encoding.cpp only. Read-only data;
// any thread.
#pragma once

#include <cstdint>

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

}  // namespace ombrel::web::encoding_tables

#include "ombrel/web/encoding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ombrel/web/utf8.h"
#include "support/matchers.h"

using namespace ombrel::web;

namespace {

// "e2 82 ac" → the three bytes.
std::string bytes(std::string_view hex) {
  std::string out;
  // The step depends on the character: one for a space, two for a pair of digits. For "41 c3" i
  // goes 0, 2, 3, 5. Digits must come in pairs, and std::stoi throws on text that is not hex.
  for (std::size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

Encoding lookup(std::string_view label) {
  auto encoding = encoding_for_label(label);
  // Records a failure but goes on, so the fallback below keeps an unknown label from dereferencing
  // an empty optional.
  EXPECT_TRUE(encoding) << label;
  return encoding.value_or(Encoding::Utf8);
}

}  // namespace

TEST(Encoding, LooksUpLabelsByTheStandardsRules) {
  struct Case {
    const char* label;
    const char* name;  // nullptr: unknown
  };
  // Several labels may share one encoding, and the name that comes back is that of the encoding:
  // latin1 and US-ASCII both give windows-1252. Whitespace is dropped only at the ends, so "utf 8"
  // stays unknown.
  const Case cases[] = {
      {"utf-8", "UTF-8"},
      {"UTF8", "UTF-8"},
      {" \t\n\f\rUnicode-1-1-UTF-8\r\n", "UTF-8"},
      {"latin1", "windows-1252"},
      {"US-ASCII", "windows-1252"},
      {"iso-8859-1", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"iso-8859-11", "windows-874"},
      {"logical", "ISO-8859-8-I"},
      {"sjis", "Shift_JIS"},
      {"Windows-31J", "Shift_JIS"},
      {"gb2312", "GBK"},
      {"GB18030", "gb18030"},
      {"big5-hkscs", "Big5"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"utf-16", "UTF-16LE"},
      {"unicodeFFFE", "UTF-16BE"},
      {"iso-2022-kr", "replacement"},
      {"replacement", "replacement"},
      {"x-user-defined", "x-user-defined"},
      {"", nullptr},
      {" ", nullptr},
      {"utf-7", nullptr},
      {"utf-32", nullptr},
      {"raw", nullptr},
      {"utf-8x", nullptr},
      {"utf 8", nullptr},
      {"\xC2\xA0utf-8", nullptr},     // no-break space is not ASCII whitespace
      {"\xC5\xBFhift_jis", nullptr},  // no Unicode case folding
      {"iso-8859-1-and-a-very-long-tail", nullptr},
  };
  for (const auto& c : cases) {
    auto encoding = encoding_for_label(c.label);
    if (c.name) {
      // Asserts instead of expecting, because the next line dereferences the result.
      ASSERT_TRUE(encoding) << c.label;
      EXPECT_EQ(encoding_name(*encoding), c.name) << c.label;
    } else {
      EXPECT_FALSE(encoding) << c.label;
    }
  }
}

TEST(Encoding, DecodesWithReplacement) {
  struct Case {
    const char* label;
    const char* input;
    const char* text;
  };
  // After e0 the second byte must be at least a0, so in "e0 80" each byte is a fault of its own
  // and gives two marks. "f0 90 80" is a good start of a four-byte character, so it gives one
  // mark, and the 41 after it is read as A. In UTF-16, "3d d8 1e dd" is the pair D83D DD1E:
  // 0x10000 + 0x3D * 0x400 + 0x11E = 0x1F51E.
  const Case cases[] = {
      // UTF-8: one U+FFFD per maximal invalid subpart; a BOM is text here.
      {"utf-8", "e2 82 ac 41 c3", "€A\uFFFD"},
      {"utf-8", "e0 80 41", "\uFFFD\uFFFDA"},
      {"utf-8", "f0 90 80 41", "\uFFFDA"},
      {"utf-8", "ed a0 80", "\uFFFD\uFFFD\uFFFD"},
      {"utf-8", "f4 90 80 80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"utf-8", "ef bb bf 41", "\uFEFFA"},
      // UTF-16: surrogate pairs, lone surrogates, an odd last byte.
      {"utf-16le", "41 00 3d d8 1e dd", "A\U0001F51E"},
      {"utf-16le", "00 d8 41 00", "\uFFFDA"},
      {"utf-16le", "41 00 42", "A\uFFFD"},
      {"utf-16le", "00 dc", "\uFFFD"},
      {"utf-16le", "3d d8", "\uFFFD"},
      {"utf-16be", "00 41 d8 3d dd 1e", "A\U0001F51E"},
      {"utf-16be", "d8 3d 00", "\uFFFD"},
      // windows-1252 and its labels: 0x80 is the euro sign, 0x81 maps through.
      {"windows-1252", "80 81 8d 9f a9 ff", "€\u0081\u008DŸ©ÿ"},
      {"latin1", "e9 80", "é€"},
      {"us-ascii", "41 80", "A€"},
      // Shift_JIS: no yen remapping of 0x5C, half-width katakana, user-defined area, bad pairs
      // whose ASCII trail byte is read again.
      {"shift_jis", "93 fa 96 7b 8c ea", "日本語"},
      {"shift_jis", "5c 7e 80 a0 a1 df fd", "\\~\u0080\uFFFD｡ﾟ\uFFFD"},
      {"shift_jis", "82 a0", "あ"},
      {"shift_jis", "f0 40", "\uE000"},
      {"shift_jis", "81 20", "\uFFFD "},
      {"shift_jis", "81 7f", "\uFFFD\x7F"},
      {"shift_jis", "81", "\uFFFD"},
      // The other legacy multi-byte encodings.
      {"euc-jp", "c6 fc 8e b1 8f b0 a1", "日ｱ丂"},
      {"iso-2022-jp", "1b 24 42 46 7c 1b 28 42 41", "日A"},
      {"iso-2022-jp", "1b 28 4a 5c 7e 1b 28 49 21", "¥‾｡"},
      {"iso-2022-jp", "1b 28 42 1b 28 42 41", "\uFFFDA"},
      {"iso-2022-jp", "1b 24 41", "\uFFFD$A"},
      {"gbk", "c4 e3 80 81 30 81 30", "你€\u0080"},
      {"gb18030", "a6 d9 84 31 a4 39 90 30 81 30", "\uFE10\uFFFF\U00010000"},
      {"gb18030", "81 30 81", "\uFFFD"},
      {"big5", "a4 a4 88 62 88 64", "中\u00CA\u0304\u00CA\u030C"},
      {"euc-kr", "c7 d1 b1 db 81 41", "한글갂"},
      {"windows-874", "db", "\uFFFD"},
      {"koi8-r", "e1 e2", "АБ"},
      {"x-user-defined", "41 80 ff", "A\uF780\uF7FF"},
      {"replacement", "41", "\uFFFD"},
      {"replacement", "", ""},
  };
  // The replacement encoding gives one mark for input of any length but nothing for empty input,
  // which is why the table ends with both.
  for (const auto& c : cases)
    EXPECT_EQ(decode(bytes(c.input), lookup(c.label)), c.text) << c.label << ": " << c.input;
}

TEST(Encoding, RemovesOnlyTheEncodingsOwnByteOrderMark) {
  struct Case {
    const char* label;
    const char* input;
    const char* text;
  };
  // A mark of another encoding is decoded like other bytes. Under utf-16le, "ef bb bf" becomes the
  // unit BBEF and one odd byte, which gives a replacement character; under windows-1252 the same
  // bytes are three letters and signs.
  const Case cases[] = {
      {"utf-8", "ef bb bf 41", "A"},
      {"utf-8", "ef bb bf ef bb bf 41", "\uFEFFA"},  // only one
      {"utf-8", "ff fe 41", "\uFFFD\uFFFDA"},
      {"utf-16le", "ff fe 41 00", "A"},
      {"utf-16le", "fe ff 00 41", "\uFFFE\u4100"},
      {"utf-16le", "ef bb bf", "\uBBEF\uFFFD"},
      {"utf-16be", "fe ff 00 41", "A"},
      {"utf-16be", "ff fe 41 00", "\uFFFE\u4100"},
      {"windows-1252", "ef bb bf 41", "ï»¿A"},
      {"shift_jis", "ef bb bf", "\uFFFDｿ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_with_bom_removal(bytes(c.input), lookup(c.label)), c.text)
        << c.label << ": " << c.input;
  }
}

TEST(Encoding, StrictUtf8NamesTheFirstFault) {
  struct Case {
    const char* input;
    const char* message;  // nullptr: valid
  };
  // The index is the zero-based offset at which the bad sequence starts, and the count covers the
  // bytes that were still a possible start. In "41 f0 9f 94 41" three bytes from index 1 fit
  // before 41 breaks the sequence. If the input ends there instead, the sequence is called
  // incomplete and no count is given.
  const Case cases[] = {
      {"", nullptr},
      {"68 c3 a9 e2 82 ac f0 9f 94 9e", nullptr},
      {"ef bb bf", nullptr},  // a BOM is text
      {"41 ff 42", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"c0 af", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"41 42 e0 80 80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"ed a0 80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"f4 90 80 80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"e2 82 41", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"41 f0 9f 94 41", "invalid utf-8 sequence of 3 bytes from index 1"},
      {"80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"41 c3", "incomplete utf-8 byte sequence from index 1"},
      {"e2 82", "incomplete utf-8 byte sequence from index 0"},
      {"41 42 43 f0 9f 94", "incomplete utf-8 byte sequence from index 3"},
  };
  for (const auto& c : cases) {
    // Kept in a variable because the decoded text is compared with it below.
    auto input = bytes(c.input);
    auto decoded = decode_utf8_strict(input);
    if (c.message) {
      EXPECT_THAT(decoded, FailsWith(c.message)) << c.input;
    } else {
      ASSERT_THAT(decoded, IsOk()) << c.input;
      // Valid input must come back byte for byte, including a leading byte order mark.
      EXPECT_EQ(*decoded, input);
    }
  }
}

namespace {

// The encoder's bytes for UTF-8 text, an unmappable code point written as "&#N;".
std::string encode_text(Encoding encoding, std::string_view utf8) {
  Encoder encoder(encoding);
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const CodePoint c = next_code_point(utf8, i);
    i += c.length;
    if (const auto unmappable = encoder.encode(c.value, out))
      out += "&#" + std::to_string(static_cast<std::uint32_t>(*unmappable)) + ";";
  }
  encoder.finish(out);
  return out;
}

}  // namespace

TEST(Encoding, EncodesByTheStandardsEncoders) {
  struct Case {
    const char* label;
    const char* text;
    const char* output;     // hex bytes
    const char* reference;  // then this, for a code point the encoding cannot write
  };
  const Case cases[] = {
      {"utf-16le", "A\u20AC", "41 e2 82 ac", ""},  // UTF-16 and replacement write UTF-8
      {"replacement", "\u00E9", "c3 a9", ""},
      {"windows-1252", "A\u20AC\u00FF\u0081", "41 80 ff 81", ""},
      {"iso-8859-8-i", "\u05D0", "e0", ""},  // ISO-8859-8's index
      {"koi8-r", "\u0410\u00E9", "e1", "&#233;"},
      {"x-user-defined", "A\uF780\uF7FF", "41 80 ff", ""},
      {"gbk", "\u20AC\u4F60", "80 c4 e3", ""},
      {"gbk", "\U00010000", "", "&#65536;"},  // no four-byte form
      {"gb18030", "\u20AC", "a2 e3", ""},
      {"gb18030", "\u0080\U00010000\uE7C7", "81 30 81 30 90 30 81 30 81 35 f4 37", ""},
      {"gb18030", "\uFE10\uE78D", "a6 d9 a6 d9", ""},  // the 2022 change keeps the old form too
      {"gb18030", "\uE5E5", "", "&#58853;"},
      {"big5", "\u4E2D\u2550\u5341", "a4 a4 f9 f9 a4 51", ""},  // the last of the doubled pointers
      {"big5", "\u43F0", "", "&#17392;"},  // extensions before lead A1 are not written
      {"euc-jp", "\u65E5\uFF71\u00A5\u203E\u2212", "c6 fc 8e b1 5c 7e a1 dd", ""},
      {"euc-jp", "\u4E02", "", "&#19970;"},  // JIS X 0212 is read, never written
      {"shift_jis", "\u65E5\uFF61\u0080", "93 fa a1 80", ""},
      {"shift_jis", "\u2170", "fa 40", ""},  // not its first place, in NEC's copy of IBM's rows
      {"euc-jp", "\u2170", "fc f1", ""},     // which EUC-JP does take
      {"shift_jis", "\uE000", "", "&#57344;"},
      {"euc-kr", "\uD55C\uAC02", "c7 d1 81 41", ""},
      {"iso-2022-jp", "A\u65E5\u00A5B", "41 1b 24 42 46 7c 1b 28 4a 5c 42 1b 28 42", ""},
      {"iso-2022-jp", "\u203E\\", "1b 28 4a 7e 1b 28 42 5c", ""},
      {"iso-2022-jp", "\u65E5\x0E", "1b 24 42 46 7c 1b 28 42", "&#65533;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_text(lookup(c.label), c.text), bytes(c.output) + c.reference)
        << c.label << ": " << c.text;
  }
}

// Every code point a multi-byte encoder writes decodes back to itself: the pointer arithmetic of
// each encoder is the inverse of its decoder's.
TEST(Encoding, EncodedCodePointsDecodeBack) {
  for (const auto* label : {"gbk", "gb18030", "big5", "euc-jp", "iso-2022-jp", "shift_jis",
                            "euc-kr", "windows-1252", "x-mac-cyrillic"}) {
    const Encoding encoding = lookup(label);
    int written = 0;
    for (char32_t c = 0x80; c < 0x30000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      Encoder encoder(encoding);
      std::string out;
      if (encoder.encode(c, out)) continue;
      encoder.finish(out);
      std::string text;
      append_utf8(text, c);
      // A few code points write the bytes of another: U+00A5 and U+203E as ASCII, U+2212 as
      // U+FF0D, the private-use forms GB18030-2022 moved.
      const std::string back = decode(out, encoding);
      if (back != text && (c == 0xA5 || c == 0x203E || c == 0x2212 || (c >= 0xE78D && c <= 0xE864)))
        continue;
      ASSERT_EQ(back, text) << label << " U+" << std::hex << static_cast<std::uint32_t>(c);
      ++written;
    }
    EXPECT_GT(written, 0) << label;
  }
}

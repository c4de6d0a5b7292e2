/*
 * Percent-encodes and decodes bytes, repairs invalid UTF-8, and re-encodes query text in legacy
 * encodings through ICU. Every encode set is one bit in a table built at compile time, and the
 * encoders test each byte against it. For a legacy encoding the label is first resolved to a
 * canonical name, the text is repaired and split into code points, each code point is converted to
 * bytes, and those bytes then pass through the encode set. ISO-2022-JP takes a path of its own
 * because its encoder carries state from one code point to the next and has to be finished at the
 * end.
 */
#include "ombrel/web/percent_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <memory>
#include <optional>

#include "ombrel/base/format.h"

namespace ombrel::web {
namespace {

// One bit per set: bit n set means the byte is in set n and in every larger set.
constexpr std::array<std::uint8_t, 256> make_set_table() {
  std::array<std::uint8_t, 256> table{};
  // Sets the bit of `first` and of every later enumerator, so the order of EncodeSet matters here.
  // '?' added at path gets the bits of path, userinfo, component and form_urlencoded.
  auto add_from = [&](EncodeSet first, std::string_view bytes) {
    for (char c : bytes) {
      for (int s = static_cast<int>(first); s <= static_cast<int>(EncodeSet::form_urlencoded); ++s)
        table[static_cast<unsigned char>(c)] |= static_cast<std::uint8_t>(1u << s);
    }
  };
  for (int b = 0; b < 256; ++b) {
    // The eight sets use all eight bits of the entry, so 0xFF puts controls, DEL and non-ASCII
    // bytes into every set.
    if (b < 0x20 || b > 0x7E) table[b] = 0xFF;
  }
  // The fragment set is not on the chain query < special_query < path < ...; it is handled
  // separately below, so the chain starts at query.
  add_from(EncodeSet::query, " \"#<>");
  // special_query is query plus ' and is not part of the chain that continues at path.
  table[static_cast<unsigned char>('\'')] |= 1u << static_cast<int>(EncodeSet::special_query);
  add_from(EncodeSet::path, "?^`{}");
  add_from(EncodeSet::userinfo, "/:;=@[\\]|");
  add_from(EncodeSet::component, "$%&+,");
  // The apostrophe is listed again here because its special_query bit was set alone, without the
  // later sets.
  add_from(EncodeSet::form_urlencoded, "!'()~");
  // fragment: C0 control + space " < > `
  for (char c : std::string_view(" \"<>`"))
    table[static_cast<unsigned char>(c)] |= 1u << static_cast<int>(EncodeSet::fragment);
  return table;
}
constexpr auto kSetTable = make_set_table();

constexpr char kHex[] = "0123456789ABCDEF";

// Returns -1 for anything that is not a hex digit; percent_decode uses this as its validity test.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_encoded_byte(std::string& out, unsigned char byte) {
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

// Decodes one code point of UTF-8 at `i`; returns -1 for an invalid sequence and sets `length`
// to the bytes of the maximal subpart the decoder consumes (at least 1).
std::int32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& length) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  length = 1;
  if (b0 < 0x80) return b0;
  int needed;
  std::int32_t cp;
  // Bounds for the next continuation byte. Some lead bytes narrow them for the second byte only,
  // and the loop then restores 0x80 to 0xBF.
  unsigned char lower = 0x80, upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    // Rules out overlong forms after 0xE0 and the surrogates U+D800 to U+DFFF after 0xED.
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
    needed = 2;
    cp = b0 & 0xF;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    // Rules out overlong forms after 0xF0 and values above U+10FFFF after 0xF4.
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
    needed = 3;
    cp = b0 & 0x7;
  } else {
    return -1;
  }
  for (int k = 1; k <= needed; ++k) {
    if (i + k >= s.size()) return -1;
    unsigned char b = byte(i + k);
    // The offending byte is not counted in `length`, so the caller starts again at it. For E2 82
    // 41 the result is -1 with length 2, and 41 is then decoded as 'A'.
    if (b < lower || b > upper) return -1;
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    length = k + 1;
  }
  return cp;
}

// ---- Legacy encoders for query strings -------------------------------------------------------

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Encoding Standard names by the labels a document most often carries. Labels not listed are
// handed to ICU as they are.
std::string_view canonical_encoding(std::string_view label) {
  // Used only for the comparison; the returned view points at a string literal and so outlives
  // this buffer.
  std::string lower;
  for (char c : label) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
    lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  struct Alias {
    std::string_view label, name;
  };
  static constexpr Alias kAliases[] = {
      {"utf-8", "utf-8"},
      {"utf8", "utf-8"},
      {"unicode-1-1-utf-8", "utf-8"},
      {"ascii", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"iso-8859-1", "windows-1252"},
      {"latin1", "windows-1252"},
      {"l1", "windows-1252"},
      {"cp1252", "windows-1252"},
      {"windows-1252", "windows-1252"},
      {"iso-8859-2", "iso-8859-2"},
      {"latin2", "iso-8859-2"},
      {"big5", "big5"},
      {"big5-hkscs", "big5"},
      {"cn-big5", "big5"},
      {"x-x-big5", "big5"},
      {"euc-kr", "euc-kr"},
      {"cp949", "euc-kr"},
      {"windows-949", "euc-kr"},
      {"ks_c_5601-1987", "euc-kr"},
      {"gb18030", "gb18030"},
      {"gbk", "gbk"},
      {"gb2312", "gbk"},
      {"shift_jis", "shift_jis"},
      {"sjis", "shift_jis"},
      {"ms_kanji", "shift_jis"},
      {"windows-31j", "shift_jis"},
      {"x-sjis", "shift_jis"},
      {"euc-jp", "euc-jp"},
      {"iso-2022-jp", "iso-2022-jp"},
      {"csiso2022jp", "iso-2022-jp"},
  };
  for (const auto& alias : kAliases) {
    if (alias.label == lower) return alias.name;
  }
  // An empty view means the label is not in the table, and percent_encode_after_encoding turns
  // that into an error.
  return {};
}

// UTF-8 and ISO-2022-JP have no entry and give nullptr; the caller handles both before it asks for
// a name.
const char* icu_name(std::string_view encoding) {
  if (encoding == "windows-1252") return "windows-1252";
  if (encoding == "iso-8859-2") return "ISO-8859-2";
  if (encoding == "big5") return "Big5";
  if (encoding == "euc-kr") return "windows-949";
  if (encoding == "gb18030") return "GB18030";
  if (encoding == "gbk") return "GBK";
  if (encoding == "shift_jis") return "Shift_JIS";
  if (encoding == "euc-jp") return "EUC-JP";
  return nullptr;
}

Converter open_converter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  status = U_ZERO_ERROR;
  // By default ICU writes a substitution character for what it cannot map. Stopping with an error
  // instead lets encode_code_point report the failure, so that a numeric reference can be written.
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  // Without fallbacks ICU does not use its approximate one-way mappings, so such code points count
  // as unencodable.
  ucnv_setFallback(converter.get(), false);
  return converter;
}

// Encodes one code point with a stateless converter; false if it has no mapping.
bool encode_code_point(UConverter* converter, std::uint32_t cp, std::string& bytes) {
  UChar units[2];
  int32_t count = 0;
  if (cp >= 0x10000) {
    // 0xD7C0 is 0xD800 - (0x10000 >> 10), which folds the subtraction of 0x10000 into the
    // constant. U+1F600 gives 0xD7C0 + 0x7D = 0xD83D and 0xDC00 | 0x200 = 0xDE00.
    units[0] = static_cast<UChar>(0xD7C0 + (cp >> 10));
    units[1] = static_cast<UChar>(0xDC00 | (cp & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<UChar>(cp);
    count = 1;
  }
  char out[16];
  UErrorCode status = U_ZERO_ERROR;
  ucnv_resetFromUnicode(converter);
  int32_t written = ucnv_fromUChars(converter, out, sizeof out, units, count, &status);
  if (U_FAILURE(status) || written <= 0) return false;
  bytes.assign(out, static_cast<std::size_t>(written));
  return true;
}

// Code points the Encoding Standard's encoders map differently from ICU's tables.
std::optional<std::string> standard_override(std::string_view encoding, std::uint32_t& cp) {
  if (encoding == "gb18030" && cp == 0xE5E5) return std::string();  // unencodable
  if (encoding == "shift_jis" || encoding == "euc-jp") {
    if (cp == 0xA5 && encoding == "shift_jis") return std::string("\x5C");
    if (cp == 0x203E && encoding == "shift_jis") return std::string("\x7E");
    if (cp == 0x2212) cp = 0xFF0D;
  }
  return std::nullopt;
}

// The Encoding Standard's ISO-2022-JP encoder with its three states.
class Iso2022JpEncoder {
 public:
  explicit Iso2022JpEncoder(Converter euc_jp) : m_euc_jp(std::move(euc_jp)) {}

  // Appends the bytes for `cp`; false (with nothing appended) if it cannot be encoded.
  bool encode(std::uint32_t cp, std::string& out, std::uint32_t& error_cp) {
    // Recorded before U+2212 is replaced further down, so a failure reports the code point that
    // stood in the text.
    error_cp = cp;
    if ((m_state == State::ascii || m_state == State::roman) &&
        (cp == 0x0E || cp == 0x0F || cp == 0x1B)) {
      error_cp = 0xFFFD;
      return false;
    }
    if (m_state == State::ascii && cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      return true;
    }
    // In this state bytes 0x5C and 0x7E mean U+00A5 and U+203E. A real backslash or tilde
    // therefore cannot be written here and falls through to the switch back to ascii.
    if (m_state == State::roman) {
      if (cp < 0x80 && cp != 0x5C && cp != 0x7E) {
        out.push_back(static_cast<char>(cp));
        return true;
      }
      if (cp == 0xA5) {
        out.push_back(0x5C);
        return true;
      }
      if (cp == 0x203E) {
        out.push_back(0x7E);
        return true;
      }
    }
    if (cp < 0x80 && m_state != State::ascii) {
      switch_to(State::ascii, out);
      out.push_back(static_cast<char>(cp));
      return true;
    }
    if ((cp == 0xA5 || cp == 0x203E) && m_state != State::roman) {
      switch_to(State::roman, out);
      out.push_back(cp == 0xA5 ? 0x5C : 0x7E);
      return true;
    }
    if (cp == 0x2212) cp = 0xFF0D;
    std::string euc;
    if (!encode_code_point(m_euc_jp.get(), cp, euc) || euc.size() != 2 ||
        static_cast<unsigned char>(euc[0]) < 0xA1 || static_cast<unsigned char>(euc[1]) < 0xA1)
      return false;
    if (m_state != State::jis0208) switch_to(State::jis0208, out);
    // EUC-JP holds a JIS X 0208 character as its two bytes with the high bit set, so clearing that
    // bit gives the ISO-2022-JP bytes: U+3042 is A4 A2 in EUC-JP and becomes 24 22.
    out.push_back(static_cast<char>(static_cast<unsigned char>(euc[0]) - 0x80));
    out.push_back(static_cast<char>(static_cast<unsigned char>(euc[1]) - 0x80));
    return true;
  }

  // Must be called once after the last code point, so that the output ends in the ascii state.
  // With the query set, a lone U+3042 comes out as %1B$B$%22%1B(B.
  void finish(std::string& out) {
    if (m_state != State::ascii) switch_to(State::ascii, out);
  }

 private:
  enum class State { ascii, roman, jis0208 };
  void switch_to(State state, std::string& out) {
    m_state = state;
    out.append(state == State::ascii ? "\x1B(B" : state == State::roman ? "\x1B(J" : "\x1B$B");
  }
  Converter m_euc_jp;
  State m_state = State::ascii;
};

void append_encoded_bytes(std::string& out, std::string_view bytes, EncodeSet set,
                          bool space_as_plus) {
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (space_as_plus && byte == ' ') {
      out.push_back('+');
    } else if (in_encode_set(byte, set)) {
      append_encoded_byte(out, byte);
    } else {
      out.push_back(c);
    }
  }
}

// Writes "&#", the decimal number and ";" already escaped. It bypasses the encode set because '&'
// and ';' are not in all sets and would stay bare. U+20AC gives %26%238364%3B.
void append_unencodable(std::string& out, std::uint32_t cp) {
  out.append("%26%23");
  out.append(std::to_string(cp));
  out.append("%3B");
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  return (kSetTable[byte] >> static_cast<int>(set)) & 1u;
}

// Bytes outside the set are gathered into runs and copied in one go. `utf8` must not view `out`,
// since appending may reallocate the string.
void percent_encode_into(std::string& out, std::string_view utf8, EncodeSet set,
                         bool space_as_plus) {
  const auto mask = static_cast<std::uint8_t>(1u << static_cast<int>(set));
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    // The space is tested separately so that it becomes '+' even with a set that lacks it, such as
    // c0_control. A literal '+' is escaped only from the component set upwards.
    if (!(kSetTable[byte] & mask) && !(space_as_plus && byte == ' ')) continue;
    out.append(utf8.data() + run, i - run);
    run = i + 1;
    if (space_as_plus && byte == ' ') {
      out.push_back('+');
    } else {
      append_encoded_byte(out, byte);
    }
  }
  // Copies what follows the last escaped byte, or the whole text if nothing was escaped.
  out.append(utf8.data() + run, utf8.size() - run);
}

std::string percent_encode(std::string_view utf8, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(utf8.size());
  percent_encode_into(out, utf8, set, space_as_plus);
  return out;
}

std::string percent_encode_if(std::string_view bytes, bool (*in_set)(unsigned char)) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (in_set(byte)) {
      append_encoded_byte(out, byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Result<std::string> percent_encode_after_encoding(std::string_view encoding_label,
                                                  std::string_view utf8, EncodeSet set,
                                                  bool space_as_plus) {
  std::string_view encoding = canonical_encoding(encoding_label);
  if (encoding.empty()) return fail(format("unknown encoding: {}", encoding_label));
  // After this repair decode_utf8 cannot return -1, so the casts to an unsigned code point below
  // lose nothing.
  std::string text = utf8_lossy(utf8);
  if (encoding == "utf-8") return percent_encode(text, set, space_as_plus);

  std::string out;
  std::string bytes;
  std::size_t length = 0;
  if (encoding == "iso-2022-jp") {
    Converter euc_jp = open_converter("EUC-JP");
    if (!euc_jp) return fail("the EUC-JP converter is not available");
    Iso2022JpEncoder encoder(std::move(euc_jp));
    // decode_utf8 sets `length` in the loop body, and the loop header then uses it to advance.
    for (std::size_t i = 0; i < text.size(); i += length) {
      auto cp = static_cast<std::uint32_t>(decode_utf8(text, i, length));
      bytes.clear();
      std::uint32_t error_cp = 0;
      bool ok = encoder.encode(cp, bytes, error_cp);
      append_encoded_bytes(out, bytes, set, space_as_plus);
      if (!ok) append_unencodable(out, error_cp);
    }
    bytes.clear();
    encoder.finish(bytes);
    // The closing escape sequence goes through the encode set too, so its ESC byte is written as
    // %1B.
    append_encoded_bytes(out, bytes, set, space_as_plus);
    return out;
  }

  const char* name = icu_name(encoding);
  // A temporary string in the fallback lives until the end of this statement, long enough for the
  // call.
  Converter converter = open_converter(name ? name : std::string(encoding).c_str());
  if (!converter) return fail(format("unknown encoding: {}", encoding_label));
  for (std::size_t i = 0; i < text.size(); i += length) {
    auto cp = static_cast<std::uint32_t>(decode_utf8(text, i, length));
    // ASCII goes straight to the encode set without passing through the converter.
    if (cp < 0x80) {
      append_encoded_bytes(out, text.substr(i, 1), set, space_as_plus);
      continue;
    }
    // Kept because standard_override may change `cp`; a numeric reference has to show the code
    // point from the text.
    const std::uint32_t original = cp;
    if (auto fixed = standard_override(encoding, cp)) {
      if (fixed->empty()) {
        append_unencodable(out, original);
      } else {
        append_encoded_bytes(out, *fixed, set, space_as_plus);
      }
      continue;
    }
    if (encode_code_point(converter.get(), cp, bytes)) {
      append_encoded_bytes(out, bytes, set, space_as_plus);
    } else {
      append_unencodable(out, original);
    }
  }
  return out;
}

// Decodes in a single pass and never looks at its own output again: "%2541" gives "%41", not "A".
// A '+' stays a '+'.
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Both digits must lie inside the input, so a truncated "%4" or a malformed "%zz" is copied as
    // it stands.
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(input[i]);
    }
  }
  return out;
}

// The escapes must be decoded first, because one character may be spread over several of them:
// "%C3%A9" is valid UTF-8 only once both bytes are joined.
std::string percent_decode_lossy_utf8(std::string_view input) {
  return utf8_lossy(percent_decode(input));
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t length = 0;
  for (std::size_t i = 0; i < bytes.size(); i += length) {
    std::int32_t cp = decode_utf8(bytes, i, length);
    if (cp < 0) {
      // One U+FFFD stands for the whole span that decode_utf8 consumed, so E2 82 41 gives a single
      // U+FFFD and then 'A'. The output can be longer than the input, since one bad byte turns
      // into three.
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(bytes.data() + i, length);
    }
  }
  return out;
}

}  // namespace ombrel::web

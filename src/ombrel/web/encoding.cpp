/*
 * Turns bytes in the web's legacy encodings into UTF-8 and maps encoding labels to the enum that
 * picks a decoder. decode selects one routine per encoding; the multi-byte ones pull bytes from a
 * ByteQueue, keep partial characters in local variables and write through Output. Malformed input
 * becomes U+FFFD and decoding goes on, while decode_utf8_strict reports an error instead. Bytes
 * that may begin a valid character after a failure are put back in the queue, so the order of
 * reading, clearing state and prepending matters. The one thing kept between calls is the sorted
 * label table.
 */
#include "ombrel/web/encoding.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "ombrel/base/format.h"
#include "ombrel/web/encoding_tables.h"
#include "ombrel/web/utf8.h"

namespace ombrel::web {

namespace {

namespace tables = encoding_tables;

// Bytes are read as 0 to 255, so -1 cannot be mistaken for one, and it fails the range tests below
// without a check of its own.
constexpr int end_of_input = -1;
constexpr char32_t replacement_character = 0xFFFD;

// Labels must be written in lower case, because the lookup lowers its key but not the table.
struct Label {
  std::string_view label;
  Encoding encoding;
};

// The label table of the standard.
constexpr Label labels[] = {
    {"unicode-1-1-utf-8", Encoding::Utf8},
    {"unicode11utf8", Encoding::Utf8},
    {"unicode20utf8", Encoding::Utf8},
    {"utf-8", Encoding::Utf8},
    {"utf8", Encoding::Utf8},
    {"x-unicode20utf8", Encoding::Utf8},
    {"866", Encoding::Ibm866},
    {"cp866", Encoding::Ibm866},
    {"csibm866", Encoding::Ibm866},
    {"ibm866", Encoding::Ibm866},
    {"csisolatin2", Encoding::Iso8859_2},
    {"iso-8859-2", Encoding::Iso8859_2},
    {"iso-ir-101", Encoding::Iso8859_2},
    {"iso8859-2", Encoding::Iso8859_2},
    {"iso88592", Encoding::Iso8859_2},
    {"iso_8859-2", Encoding::Iso8859_2},
    {"iso_8859-2:1987", Encoding::Iso8859_2},
    {"l2", Encoding::Iso8859_2},
    {"latin2", Encoding::Iso8859_2},
    {"csisolatin3", Encoding::Iso8859_3},
    {"iso-8859-3", Encoding::Iso8859_3},
    {"iso-ir-109", Encoding::Iso8859_3},
    {"iso8859-3", Encoding::Iso8859_3},
    {"iso88593", Encoding::Iso8859_3},
    {"iso_8859-3", Encoding::Iso8859_3},
    {"iso_8859-3:1988", Encoding::Iso8859_3},
    {"l3", Encoding::Iso8859_3},
    {"latin3", Encoding::Iso8859_3},
    {"csisolatin4", Encoding::Iso8859_4},
    {"iso-8859-4", Encoding::Iso8859_4},
    {"iso-ir-110", Encoding::Iso8859_4},
    {"iso8859-4", Encoding::Iso8859_4},
    {"iso88594", Encoding::Iso8859_4},
    {"iso_8859-4", Encoding::Iso8859_4},
    {"iso_8859-4:1988", Encoding::Iso8859_4},
    {"l4", Encoding::Iso8859_4},
    {"latin4", Encoding::Iso8859_4},
    {"csisolatincyrillic", Encoding::Iso8859_5},
    {"cyrillic", Encoding::Iso8859_5},
    {"iso-8859-5", Encoding::Iso8859_5},
    {"iso-ir-144", Encoding::Iso8859_5},
    {"iso8859-5", Encoding::Iso8859_5},
    {"iso88595", Encoding::Iso8859_5},
    {"iso_8859-5", Encoding::Iso8859_5},
    {"iso_8859-5:1988", Encoding::Iso8859_5},
    {"arabic", Encoding::Iso8859_6},
    {"asmo-708", Encoding::Iso8859_6},
    {"csiso88596e", Encoding::Iso8859_6},
    {"csiso88596i", Encoding::Iso8859_6},
    {"csisolatinarabic", Encoding::Iso8859_6},
    {"ecma-114", Encoding::Iso8859_6},
    {"iso-8859-6", Encoding::Iso8859_6},
    {"iso-8859-6-e", Encoding::Iso8859_6},
    {"iso-8859-6-i", Encoding::Iso8859_6},
    {"iso-ir-127", Encoding::Iso8859_6},
    {"iso8859-6", Encoding::Iso8859_6},
    {"iso88596", Encoding::Iso8859_6},
    {"iso_8859-6", Encoding::Iso8859_6},
    {"iso_8859-6:1987", Encoding::Iso8859_6},
    {"csisolatingreek", Encoding::Iso8859_7},
    {"ecma-118", Encoding::Iso8859_7},
    {"elot_928", Encoding::Iso8859_7},
    {"greek", Encoding::Iso8859_7},
    {"greek8", Encoding::Iso8859_7},
    {"iso-8859-7", Encoding::Iso8859_7},
    {"iso-ir-126", Encoding::Iso8859_7},
    {"iso8859-7", Encoding::Iso8859_7},
    {"iso88597", Encoding::Iso8859_7},
    {"iso_8859-7", Encoding::Iso8859_7},
    {"iso_8859-7:1987", Encoding::Iso8859_7},
    {"sun_eu_greek", Encoding::Iso8859_7},
    {"csiso88598e", Encoding::Iso8859_8},
    {"csisolatinhebrew", Encoding::Iso8859_8},
    {"hebrew", Encoding::Iso8859_8},
    {"iso-8859-8", Encoding::Iso8859_8},
    {"iso-8859-8-e", Encoding::Iso8859_8},
    {"iso-ir-138", Encoding::Iso8859_8},
    {"iso8859-8", Encoding::Iso8859_8},
    {"iso88598", Encoding::Iso8859_8},
    {"iso_8859-8", Encoding::Iso8859_8},
    {"iso_8859-8:1988", Encoding::Iso8859_8},
    {"visual", Encoding::Iso8859_8},
    {"csiso88598i", Encoding::Iso8859_8I},
    {"iso-8859-8-i", Encoding::Iso8859_8I},
    {"logical", Encoding::Iso8859_8I},
    {"csisolatin6", Encoding::Iso8859_10},
    {"iso-8859-10", Encoding::Iso8859_10},
    {"iso-ir-157", Encoding::Iso8859_10},
    {"iso8859-10", Encoding::Iso8859_10},
    {"iso885910", Encoding::Iso8859_10},
    {"l6", Encoding::Iso8859_10},
    {"latin6", Encoding::Iso8859_10},
    {"iso-8859-13", Encoding::Iso8859_13},
    {"iso8859-13", Encoding::Iso8859_13},
    {"iso885913", Encoding::Iso8859_13},
    {"iso-8859-14", Encoding::Iso8859_14},
    {"iso8859-14", Encoding::Iso8859_14},
    {"iso885914", Encoding::Iso8859_14},
    {"csisolatin9", Encoding::Iso8859_15},
    {"iso-8859-15", Encoding::Iso8859_15},
    {"iso8859-15", Encoding::Iso8859_15},
    {"iso885915", Encoding::Iso8859_15},
    {"iso_8859-15", Encoding::Iso8859_15},
    {"l9", Encoding::Iso8859_15},
    {"iso-8859-16", Encoding::Iso8859_16},
    {"cskoi8r", Encoding::Koi8R},
    {"koi", Encoding::Koi8R},
    {"koi8", Encoding::Koi8R},
    {"koi8-r", Encoding::Koi8R},
    {"koi8_r", Encoding::Koi8R},
    {"koi8-ru", Encoding::Koi8U},
    {"koi8-u", Encoding::Koi8U},
    {"csmacintosh", Encoding::Macintosh},
    {"mac", Encoding::Macintosh},
    {"macintosh", Encoding::Macintosh},
    {"x-mac-roman", Encoding::Macintosh},
    {"dos-874", Encoding::Windows874},
    {"iso-8859-11", Encoding::Windows874},
    {"iso8859-11", Encoding::Windows874},
    {"iso885911", Encoding::Windows874},
    {"tis-620", Encoding::Windows874},
    {"windows-874", Encoding::Windows874},
    {"cp1250", Encoding::Windows1250},
    {"windows-1250", Encoding::Windows1250},
    {"x-cp1250", Encoding::Windows1250},
    {"cp1251", Encoding::Windows1251},
    {"windows-1251", Encoding::Windows1251},
    {"x-cp1251", Encoding::Windows1251},
    {"ansi_x3.4-1968", Encoding::Windows1252},
    {"ascii", Encoding::Windows1252},
    {"cp1252", Encoding::Windows1252},
    {"cp819", Encoding::Windows1252},
    {"csisolatin1", Encoding::Windows1252},
    {"ibm819", Encoding::Windows1252},
    {"iso-8859-1", Encoding::Windows1252},
    {"iso-ir-100", Encoding::Windows1252},
    {"iso8859-1", Encoding::Windows1252},
    {"iso88591", Encoding::Windows1252},
    {"iso_8859-1", Encoding::Windows1252},
    {"iso_8859-1:1987", Encoding::Windows1252},
    {"l1", Encoding::Windows1252},
    {"latin1", Encoding::Windows1252},
    {"us-ascii", Encoding::Windows1252},
    {"windows-1252", Encoding::Windows1252},
    {"x-cp1252", Encoding::Windows1252},
    {"cp1253", Encoding::Windows1253},
    {"windows-1253", Encoding::Windows1253},
    {"x-cp1253", Encoding::Windows1253},
    {"cp1254", Encoding::Windows1254},
    {"csisolatin5", Encoding::Windows1254},
    {"iso-8859-9", Encoding::Windows1254},
    {"iso-ir-148", Encoding::Windows1254},
    {"iso8859-9", Encoding::Windows1254},
    {"iso88599", Encoding::Windows1254},
    {"iso_8859-9", Encoding::Windows1254},
    {"iso_8859-9:1989", Encoding::Windows1254},
    {"l5", Encoding::Windows1254},
    {"latin5", Encoding::Windows1254},
    {"windows-1254", Encoding::Windows1254},
    {"x-cp1254", Encoding::Windows1254},
    {"cp1255", Encoding::Windows1255},
    {"windows-1255", Encoding::Windows1255},
    {"x-cp1255", Encoding::Windows1255},
    {"cp1256", Encoding::Windows1256},
    {"windows-1256", Encoding::Windows1256},
    {"x-cp1256", Encoding::Windows1256},
    {"cp1257", Encoding::Windows1257},
    {"windows-1257", Encoding::Windows1257},
    {"x-cp1257", Encoding::Windows1257},
    {"cp1258", Encoding::Windows1258},
    {"windows-1258", Encoding::Windows1258},
    {"x-cp1258", Encoding::Windows1258},
    {"x-mac-cyrillic", Encoding::XMacCyrillic},
    {"x-mac-ukrainian", Encoding::XMacCyrillic},
    {"chinese", Encoding::Gbk},
    {"csgb2312", Encoding::Gbk},
    {"csiso58gb231280", Encoding::Gbk},
    {"gb2312", Encoding::Gbk},
    {"gb_2312", Encoding::Gbk},
    {"gb_2312-80", Encoding::Gbk},
    {"gbk", Encoding::Gbk},
    {"iso-ir-58", Encoding::Gbk},
    {"x-gbk", Encoding::Gbk},
    {"gb18030", Encoding::Gb18030},
    {"big5", Encoding::Big5},
    {"big5-hkscs", Encoding::Big5},
    {"cn-big5", Encoding::Big5},
    {"csbig5", Encoding::Big5},
    {"x-x-big5", Encoding::Big5},
    {"cseucpkdfmtjapanese", Encoding::EucJp},
    {"euc-jp", Encoding::EucJp},
    {"x-euc-jp", Encoding::EucJp},
    {"csiso2022jp", Encoding::Iso2022Jp},
    {"iso-2022-jp", Encoding::Iso2022Jp},
    {"csshiftjis", Encoding::ShiftJis},
    {"ms932", Encoding::ShiftJis},
    {"ms_kanji", Encoding::ShiftJis},
    {"shift-jis", Encoding::ShiftJis},
    {"shift_jis", Encoding::ShiftJis},
    {"sjis", Encoding::ShiftJis},
    {"windows-31j", Encoding::ShiftJis},
    {"x-sjis", Encoding::ShiftJis},
    {"cseuckr", Encoding::EucKr},
    {"csksc56011987", Encoding::EucKr},
    {"euc-kr", Encoding::EucKr},
    {"iso-ir-149", Encoding::EucKr},
    {"korean", Encoding::EucKr},
    {"ks_c_5601-1987", Encoding::EucKr},
    {"ks_c_5601-1989", Encoding::EucKr},
    {"ksc5601", Encoding::EucKr},
    {"ksc_5601", Encoding::EucKr},
    {"windows-949", Encoding::EucKr},
    {"csiso2022kr", Encoding::Replacement},
    {"hz-gb-2312", Encoding::Replacement},
    {"iso-2022-cn", Encoding::Replacement},
    {"iso-2022-cn-ext", Encoding::Replacement},
    {"iso-2022-kr", Encoding::Replacement},
    {"replacement", Encoding::Replacement},
    {"unicodefffe", Encoding::Utf16Be},
    {"utf-16be", Encoding::Utf16Be},
    {"csunicode", Encoding::Utf16Le},
    {"iso-10646-ucs-2", Encoding::Utf16Le},
    {"ucs-2", Encoding::Utf16Le},
    {"unicode", Encoding::Utf16Le},
    {"unicodefeff", Encoding::Utf16Le},
    {"utf-16", Encoding::Utf16Le},
    {"utf-16le", Encoding::Utf16Le},
    {"x-user-defined", Encoding::XUserDefined},
};

// Indexed by the enum's numeric value, so the order here must follow the declaration of Encoding.
constexpr std::string_view names[] = {
    "UTF-8",        "IBM866",       "ISO-8859-2",   "ISO-8859-3",     "ISO-8859-4",
    "ISO-8859-5",   "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",     "ISO-8859-8-I",
    "ISO-8859-10",  "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",    "ISO-8859-16",
    "KOI8-R",       "KOI8-U",       "macintosh",    "windows-874",    "windows-1250",
    "windows-1251", "windows-1252", "windows-1253", "windows-1254",   "windows-1255",
    "windows-1256", "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK",
    "gb18030",      "Big5",         "EUC-JP",       "ISO-2022-JP",    "Shift_JIS",
    "EUC-KR",       "replacement",  "UTF-16BE",     "UTF-16LE",       "x-user-defined",
};
// Checks the count, with XUserDefined as the last enumerator. It cannot notice two names that have
// changed places.
static_assert(std::size(names) == static_cast<std::size_t>(Encoding::XUserDefined) + 1);

// The table above is grouped by encoding, while the binary search needs it ordered by label. The
// copy is sorted on the first call, and the language makes that initialization happen once even
// with several threads.
const std::vector<Label>& sorted_labels() {
  static const std::vector<Label> sorted = [] {
    std::vector<Label> out(std::begin(labels), std::end(labels));
    std::sort(out.begin(), out.end(),
              [](const Label& a, const Label& b) { return a.label < b.label; });
    return out;
  }();
  return sorted;
}

bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Both ends are included. The argument is an int so that end_of_input can be passed and falls
// outside ranges that start at 0 or above.
bool in(int byte, int low, int high) { return byte >= low && byte <= high; }
bool is_ascii(int byte) { return in(byte, 0x00, 0x7F); }

// The input with the standard's "prepend": bytes pushed back are read again before the rest.
// At the end it keeps answering end_of_input.
class ByteQueue {
 public:
  // Keeps a view, so the input must outlive the queue.
  explicit ByteQueue(std::string_view bytes) : m_bytes(bytes) {}

  // Pushed-back bytes form a stack and come before the input. The cast to unsigned char matters
  // where char is signed: 0xFF would otherwise read as -1 and end the input early.
  int read() {
    if (m_pending_count > 0) return m_pending[--m_pending_count];
    if (m_pos < m_bytes.size()) return static_cast<unsigned char>(m_bytes[m_pos++]);
    return end_of_input;
  }

  // Prepends the bytes so that they are read in the order given.
  void prepend(std::initializer_list<int> bytes) {
    // Pushed in reverse because read takes from the top: prepend({0x30, 0x81}) stores 0x81, then
    // 0x30, and 0x30 is read first.
    for (auto it = std::rbegin(bytes); it != std::rend(bytes); ++it) {
      // The end need not be stored, since read reports it again once the bytes run out.
      if (*it == end_of_input) continue;
      m_pending[m_pending_count++] = *it;
    }
  }

 private:
  std::string_view m_bytes;
  std::size_t m_pos = 0;
  // There is no bounds check on these slots. The longest prepend here is three bytes, in GB18030,
  // and callers put back just what they have read; a longer one needs a larger array.
  std::array<int, 4> m_pending{};
  std::size_t m_pending_count = 0;
};

// Shared result of one decoder step.
struct Output {
  std::string text;

  void emit(char32_t c) { append_utf8(text, c); }
  void error() { append_utf8(text, replacement_character); }
  void emit_or_error(bool valid, char32_t c) { valid ? emit(c) : error(); }
  // Writes an index's code point; false, writing nothing, where the index has none (0).
  bool emit_mapped(char32_t c) {
    if (c != 0) emit(c);
    return c != 0;
  }
};

// An out-of-range pointer and a hole in the table both give 0, so callers have a single test for
// "no character". The table's size comes from its type, and its elements may be of any width that
// fits a char32_t.
template <class T, std::size_t N>
char32_t index_code_point(const T (&index)[N], long pointer) {
  if (pointer < 0 || static_cast<std::size_t>(pointer) >= N) return 0;
  return index[pointer];
}

// The loop of the decoders whose characters are one byte or a lead and a trail byte (Big5,
// Shift_JIS, EUC-KR). `single(byte, out)` handles a byte outside a pair and says whether it leads
// one; `pair(lead, byte, out)` writes the pair's code points, or says it has none, in which case
// an ASCII trail byte is read again on its own.
template <class Single, class Pair>
std::string decode_double_byte(std::string_view bytes, Single single, Pair pair) {
  Output out;
  // 0 means that no lead is waiting, so `single` must not report byte 0 as a lead.
  int lead = 0;
  ByteQueue queue(bytes);
  while (true) {
    const int byte = queue.read();
    if (byte == end_of_input) {
      // A lead cut off by the end of the input gives one U+FFFD.
      if (lead != 0) out.error();
      break;
    }
    if (lead == 0) {
      if (single(byte, out)) lead = byte;
      continue;
    }
    // The lead is cleared before the pair is judged, so after a failure the next byte starts a
    // fresh character.
    if (pair(std::exchange(lead, 0), byte, out)) continue;
    // Shift_JIS 0x81 0x22 gives U+FFFD and then the quote, so a broken pair does not swallow ASCII
    // markup. A trail byte of 0x80 or more is consumed with its lead under one U+FFFD.
    if (is_ascii(byte)) queue.prepend({byte});
    out.error();
  }
  // A member of a local is not moved implicitly on return; without std::move the whole text would
  // be copied.
  return std::move(out.text);
}

// Works in two layers: bytes are joined into 16-bit units, then surrogate units into code points.
// -1 marks a missing first byte because 0 is a valid one; 0 can mark a missing surrogate because
// surrogates start at 0xD800.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
  Output out;
  out.text.reserve(bytes.size());
  int lead_byte = -1;
  char32_t lead_surrogate = 0;
  ByteQueue queue(bytes);
  while (true) {
    const int byte = queue.read();
    if (byte == end_of_input) {
      // A waiting surrogate and an odd last byte together give one U+FFFD, not two.
      if (lead_byte != -1 || lead_surrogate != 0) {
        lead_byte = -1, lead_surrogate = 0;
        out.error();
      }
      break;
    }
    if (lead_byte == -1) {
      lead_byte = byte;
      continue;
    }
    // The bytes 0x20 0xAC are 0x20AC in big-endian order and 0xAC20 in little-endian order.
    const char32_t unit = big_endian ? (lead_byte << 8) + byte : (byte << 8) + lead_byte;
    lead_byte = -1;
    if (lead_surrogate != 0) {
      const char32_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        out.emit(0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // The unit after an unpaired high surrogate may be a character itself, so its bytes go back
      // in their input order: 0xD800 0x0041 gives U+FFFD and then A. The surrogate is already
      // cleared, so the second reading takes the ordinary path.
      queue.prepend({static_cast<int>(big_endian ? unit >> 8 : unit & 0xFF),
                     static_cast<int>(big_endian ? unit & 0xFF : unit >> 8)});
      out.error();
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // A low surrogate with no high one before it stands for nothing by itself.
      out.error();
    } else {
      out.emit(unit);
    }
  }
  return std::move(out.text);
}

// The index must have 128 entries, one for each byte from 0x80 to 0xFF. ASCII is copied without a
// lookup, and a 0 entry marks a byte that has no character.
std::string decode_single_byte(std::string_view bytes, const std::uint16_t* index) {
  Output out;
  out.text.reserve(bytes.size());
  for (const char c : bytes) {
    // Where char is signed, a high byte would be negative, pass the ASCII test and skip the index.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.text.push_back(c);
    } else if (const char32_t code_point = index[byte - 0x80]; code_point != 0) {
      out.emit(code_point);
    } else {
      out.error();
    }
  }
  return std::move(out.text);
}

std::string decode_x_user_defined(std::string_view bytes) {
  Output out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // High bytes move to a private range, 0x80 to U+F780 and 0xFF to U+F7FF, so no byte is an
    // error and the encoder can reverse the mapping.
    out.emit(byte < 0x80 ? byte : 0xF780 + byte - 0x80);
  }
  return std::move(out.text);
}

// Maps a four-byte pointer to a code point, or to 0 if it has none. Each table entry starts a run
// of consecutive code points, so the result is the run's start plus the distance into it.
char32_t gb18030_ranges_code_point(long pointer) {
  // These pointers lie between the two valid blocks or past the last one. The upper block starts
  // with U+10000 at 189000, so 1237575 is 0x10000 + 1048575 = U+10FFFF.
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  // A single exception to the runs, so it has to be answered before the search.
  if (pointer == 7457) return 0xE7C7;
  const auto* first = std::begin(tables::gb18030_ranges);
  const auto* last = std::end(tables::gb18030_ranges);
  // The last entry whose pointer is at most `pointer`.
  const auto* after = std::upper_bound(
      first, last, pointer,
      [](long p, const std::uint32_t(&e)[2]) { return p < static_cast<long>(e[0]); });
  // Stepping back needs an entry at or below the pointer, so the table's first entry must not
  // exceed the smallest pointer passed in.
  const auto& entry = *(after - 1);
  return static_cast<char32_t>(entry[1] + (pointer - entry[0]));
}

// Serves both GBK and GB18030. first, second and third hold the bytes of an unfinished character
// and are filled in that order; 0 means empty, which works because no accepted byte in those
// places is 0.
std::string decode_gb18030(std::string_view bytes) {
  Output out;
  int first = 0;
  int second = 0;
  int third = 0;
  ByteQueue queue(bytes);
  while (true) {
    const int byte = queue.read();
    if (byte == end_of_input) {
      if (first == 0 && second == 0 && third == 0) break;
      // Clearing the state and looping makes the next read report the end again, this time with
      // nothing pending.
      first = second = third = 0;
      out.error();
      continue;
    }
    if (third != 0) {
      if (!in(byte, 0x30, 0x39)) {
        // Just the first byte is given up. 0x81 0x30 0x81 0x41 gives U+FFFD, then the digit 0, and
        // then 0x81 0x41 is tried as a two-byte character.
        queue.prepend({second, third, byte});
        first = second = third = 0;
        out.error();
        continue;
      }
      // The four bytes are digits in bases 126, 10, 126 and 10, counted from 0x81 or 0x30. 0x90
      // 0x30 0x81 0x30 gives 15 * 10 * 126 * 10 = 189000, the start of the upper block.
      const long pointer =
          (((first - 0x81) * 10L + second - 0x30) * 126 + third - 0x81) * 10 + byte - 0x30;
      const char32_t code_point = gb18030_ranges_code_point(pointer);
      first = second = third = 0;
      if (code_point == 0) {
        out.error();
      } else {
        out.emit(code_point);
      }
      continue;
    }
    if (second != 0) {
      if (in(byte, 0x81, 0xFE)) {
        third = byte;
        continue;
      }
      // The second byte is a digit, so it comes out as ASCII on the second reading, and the
      // current byte is judged afresh after it.
      queue.prepend({second, byte});
      first = second = 0;
      out.error();
      continue;
    }
    if (first != 0) {
      // A digit here selects the four-byte form. Two-byte trails start at 0x40, so the two forms
      // cannot be confused.
      if (in(byte, 0x30, 0x39)) {
        second = byte;
        continue;
      }
      const int lead = first;
      first = 0;
      // 0x7F is not a trail byte, so later trails move down by one to keep pointers contiguous:
      // 0x7E is 62 and 0x80 is 63. That makes 190 trails for each lead.
      const int offset = byte < 0x7F ? 0x40 : 0x41;
      char32_t code_point = 0;
      if (in(byte, 0x40, 0x7E) || in(byte, 0x80, 0xFE))
        code_point = index_code_point(tables::gb18030, (lead - 0x81) * 190L + (byte - offset));
      if (code_point != 0) {
        out.emit(code_point);
        continue;
      }
      // An ASCII byte that did not complete a pair is kept as text; a higher one is lost with the
      // lead.
      if (is_ascii(byte)) queue.prepend({byte});
      out.error();
      continue;
    }
    if (is_ascii(byte)) {
      out.emit(byte);
    } else if (byte == 0x80) {
      // By itself 0x80 is the euro sign, in both encodings. 0xFF falls through to the error below.
      out.emit(0x20AC);
    } else if (in(byte, 0x81, 0xFE)) {
      first = byte;
    } else {
      out.error();
    }
  }
  return std::move(out.text);
}

// A byte outside a pair in Big5 and EUC-KR: ASCII, or the lead of a pair (0x81 to 0xFE).
bool ascii_or_lead(int byte, Output& out) {
  if (in(byte, 0x81, 0xFE)) return true;
  out.emit_or_error(is_ascii(byte), byte);
  return false;
}

std::string decode_big5(std::string_view bytes) {
  return decode_double_byte(bytes, ascii_or_lead, [](int lead, int byte, Output& out) {
    // Trails come in two blocks, 63 from 0x40 and 94 from 0xA1, making 157 for each lead.
    // Subtracting 0x62 puts 0xA1 at 63, right after 0x7E at 62.
    const int offset = byte < 0x7F ? 0x40 : 0x62;
    if (!in(byte, 0x40, 0x7E) && !in(byte, 0xA1, 0xFE)) return false;
    const long pointer = (lead - 0x81) * 157L + (byte - offset);
    // Four pointers stand for a letter and a combining mark: Ê or ê, then a macron or caron.
    if (pointer == 1133 || pointer == 1135 || pointer == 1164 || pointer == 1166) {
      // An index entry holds one code point, so these pairs are answered before the lookup. 0x88
      // 0x62 is 7 * 157 + 34 = 1133, which gives U+00CA and U+0304.
      out.emit(pointer < 1164 ? 0x00CA : 0x00EA);
      out.emit(pointer == 1133 || pointer == 1164 ? 0x0304 : 0x030C);
      return true;
    }
    return out.emit_mapped(index_code_point(tables::big5, pointer));
  });
}

// A character is one byte, a pair, 0x8E with a half-width katakana byte, or 0x8F with a pair from
// the second index. jis0212 remembers the 0x8F, because lead is then reused for the byte after it.
std::string decode_euc_jp(std::string_view bytes) {
  Output out;
  int lead = 0;
  bool jis0212 = false;
  ByteQueue queue(bytes);
  while (true) {
    const int byte = queue.read();
    if (byte == end_of_input) {
      if (lead == 0) break;
      lead = 0;
      out.error();
      continue;
    }
    if (lead == 0x8E && in(byte, 0xA1, 0xDF)) {
      lead = 0;
      // Half-width katakana are consecutive in both sets: 0xB1 gives U+FF71.
      out.emit(0xFF61 - 0xA1 + byte);
      continue;
    }
    if (lead == 0x8F && in(byte, 0xA1, 0xFE)) {
      // The new lead is at least 0xA1, so neither this branch nor the one above can match on the
      // next byte, which is then taken as the trail.
      jis0212 = true;
      lead = byte;
      continue;
    }
    if (lead != 0) {
      const int l = lead;
      lead = 0;
      char32_t code_point = 0;
      // lead can still be 0x8E or 0x8F here, when an unsuitable byte followed it. The test keeps
      // those from becoming a negative pointer and leaves the code point at 0.
      if (in(l, 0xA1, 0xFE) && in(byte, 0xA1, 0xFE)) {
        const long pointer = (l - 0xA1) * 94L + byte - 0xA1;
        code_point = jis0212 ? index_code_point(tables::jis0212, pointer)
                             : index_code_point(tables::jis0208, pointer);
      }
      // Reset on success and failure alike; otherwise the next pair would be looked up in the
      // wrong index.
      jis0212 = false;
      if (code_point != 0) {
        out.emit(code_point);
        continue;
      }
      if (is_ascii(byte)) queue.prepend({byte});
      out.error();
      continue;
    }
    if (is_ascii(byte)) {
      out.emit(byte);
    } else if (byte == 0x8E || byte == 0x8F || in(byte, 0xA1, 0xFE)) {
      lead = byte;
    } else {
      out.error();
    }
  }
  return std::move(out.text);
}

// Escape sequences switch the meaning of the bytes that follow. state is the current step, and
// output_state is the character set chosen by the last valid escape, to which a broken escape
// returns. output_flag is set while nothing has been read since a valid escape.
std::string decode_iso_2022_jp(std::string_view bytes) {
  enum class State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  Output out;
  State state = State::Ascii;
  State output_state = State::Ascii;
  int lead = 0;
  bool output_flag = false;
  ByteQueue queue(bytes);
  while (true) {
    const int byte = queue.read();
    switch (state) {
      case State::Ascii:
      case State::Roman:
      case State::Katakana:
      case State::LeadByte:
        if (byte == 0x1B) {
          state = State::EscapeStart;
          continue;
        }
        // The sole exit. At the end of the input the other states report an error and fall back to
        // one of these four, which then reads the end again.
        if (byte == end_of_input) return std::move(out.text);
        output_flag = false;
        if (state == State::Ascii && is_ascii(byte) && byte != 0x0E && byte != 0x0F) {
          out.emit(byte);
        } else if (state == State::Roman && byte == 0x5C) {
          out.emit(0x00A5);
        } else if (state == State::Roman && byte == 0x7E) {
          out.emit(0x203E);
        } else if (state == State::Roman && is_ascii(byte) && byte != 0x0E && byte != 0x0F) {
          out.emit(byte);
        } else if (state == State::Katakana && in(byte, 0x21, 0x5F)) {
          out.emit(0xFF61 - 0x21 + byte);
        } else if (state == State::LeadByte && in(byte, 0x21, 0x7E)) {
          lead = byte;
          state = State::TrailByte;
        } else {
          out.error();
        }
        continue;
      case State::TrailByte:
        if (byte == 0x1B) {
          // The waiting lead is lost with one U+FFFD, but the escape byte still counts as the
          // start of a sequence.
          state = State::EscapeStart;
          out.error();
          continue;
        }
        // Set before the byte is judged, so success and failure both go on with the next pair. A
        // bad trail is not read again here, even if it is ASCII, and the end of the input fails
        // the range test as well.
        state = State::LeadByte;
        if (in(byte, 0x21, 0x7E)) {
          const long pointer = (lead - 0x21) * 94L + byte - 0x21;
          if (const char32_t code_point = index_code_point(tables::jis0208, pointer);
              code_point != 0) {
            out.emit(code_point);
            continue;
          }
        }
        out.error();
        continue;
      case State::EscapeStart:
        if (byte == 0x24 || byte == 0x28) {
          lead = byte;
          state = State::Escape;
          continue;
        }
        // Just the escape byte is replaced by U+FFFD; the byte after it is read again in the
        // earlier character set. At the end of the input, prepend ignores the value.
        queue.prepend({byte});
        output_flag = false;
        state = output_state;
        out.error();
        continue;
      case State::Escape: {
        // In this state lead holds the middle byte of the escape, not the first half of a
        // character.
        const int l = lead;
        lead = 0;
        bool known = true;
        State next = State::Ascii;
        if (l == 0x28 && byte == 0x42) {
          next = State::Ascii;
        } else if (l == 0x28 && byte == 0x4A) {
          next = State::Roman;
        } else if (l == 0x28 && byte == 0x49) {
          next = State::Katakana;
        } else if (l == 0x24 && (byte == 0x40 || byte == 0x42)) {
          next = State::LeadByte;
        } else {
          known = false;
        }
        if (known) {
          state = output_state = next;
          // The old flag is taken before it is set again. ESC $ B directly followed by ESC ( B
          // gives one U+FFFD at the second escape, while a first escape gives none.
          const bool output = output_flag;
          output_flag = true;
          // Two escapes in a row with nothing between them are an error.
          if (output) out.error();
          continue;
        }
        // Both bytes after the escape are put back as text: in the ASCII state, ESC ( X gives
        // U+FFFD and then (X.
        queue.prepend({l, byte});
        output_flag = false;
        state = output_state;
        out.error();
        continue;
      }
    }
  }
}

std::string decode_shift_jis(std::string_view bytes) {
  return decode_double_byte(
      bytes,
      [](int byte, Output& out) {
        // The leads form two ranges, because the bytes from 0xA1 to 0xDF between them are
        // single-byte katakana.
        if (in(byte, 0x81, 0x9F) || in(byte, 0xE0, 0xFC)) return true;
        if (in(byte, 0xA1, 0xDF)) {
          out.emit(0xFF61 - 0xA1 + byte);
        } else {
          // 0x80 passes through as U+0080, while 0xA0 and 0xFD to 0xFF are errors.
          out.emit_or_error(is_ascii(byte) || byte == 0x80, byte);
        }
        return false;
      },
      [](int lead, int byte, Output& out) {
        const int offset = byte < 0x7F ? 0x40 : 0x41;
        // Closes the gap between the lead ranges: 0x9F becomes 30 and 0xE0 becomes 31.
        const int lead_offset = lead < 0xA0 ? 0x81 : 0xC1;
        if (!in(byte, 0x40, 0x7E) && !in(byte, 0x80, 0xFC)) return false;
        // Each lead covers 188 trails, 63 below 0x7F and 125 above. 0xF0 0x40 gives 47 * 188 =
        // 8836, the first user-defined pointer, which maps to U+E000.
        const long pointer = (lead - lead_offset) * 188L + byte - offset;
        // The user-defined area maps onto the Private Use Area.
        if (pointer >= 8836 && pointer <= 10715) return out.emit_mapped(0xE000 - 8836 + pointer);
        return out.emit_mapped(index_code_point(tables::jis0208, pointer));
      });
}

std::string decode_euc_kr(std::string_view bytes) {
  return decode_double_byte(bytes, ascii_or_lead, [](int lead, int byte, Output& out) {
    // Unlike the other double-byte sets, the trails are one unbroken block of 190, so no second
    // offset is needed. Unassigned trails inside it are holes in the index. 0xB0 0xA1 gives 47 *
    // 190 + 96 = 9026.
    if (!in(byte, 0x41, 0xFE)) return false;
    return out.emit_mapped(index_code_point(tables::euc_kr, (lead - 0x81) * 190L + (byte - 0x41)));
  });
}

}  // namespace

// Ignores ASCII case and surrounding ASCII whitespace, so " UTF8 " finds Utf8. Unknown and blank
// labels give nullopt.
std::optional<Encoding> encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_whitespace(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_whitespace(label.back())) label.remove_suffix(1);
  // No label is longer than this; anything longer cannot match.
  constexpr std::size_t longest = 20;
  // This check also keeps the copy below inside its fixed buffer, so a longer label in the table
  // needs a larger limit.
  if (label.empty() || label.size() > longest) return std::nullopt;
  char lowered[longest];
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    // Lowers A to Z by hand, so the result does not depend on the locale and other bytes stay as
    // they are.
    lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view key(lowered, label.size());
  const auto& table = sorted_labels();
  auto it =
      std::lower_bound(table.begin(), table.end(), key,
                       [](const Label& entry, std::string_view k) { return entry.label < k; });
  // lower_bound stops at the first label not less than the key, which may be a different one, so
  // equality is still to be tested.
  if (it == table.end() || it->label != key) return std::nullopt;
  return it->encoding;
}

// The value must be a declared enumerator, since it indexes the array unchecked. The view refers
// to a literal and stays valid.
std::string_view encoding_name(Encoding encoding) {
  return names[static_cast<std::size_t>(encoding)];
}

std::string decode(std::string_view bytes, Encoding encoding) {
  // Has to come before the switch, which has no cases for the single-byte encodings.
  if (const auto* index = tables::single_byte_index(encoding))
    return decode_single_byte(bytes, index);
  switch (encoding) {
    case Encoding::Utf8:
      return utf8_lossy(bytes);
    case Encoding::Utf16Be:
      return decode_utf16(bytes, true);
    case Encoding::Utf16Le:
      return decode_utf16(bytes, false);
    case Encoding::Gbk:
    case Encoding::Gb18030:
      return decode_gb18030(bytes);
    case Encoding::Big5:
      return decode_big5(bytes);
    case Encoding::EucJp:
      return decode_euc_jp(bytes);
    case Encoding::Iso2022Jp:
      return decode_iso_2022_jp(bytes);
    case Encoding::ShiftJis:
      return decode_shift_jis(bytes);
    case Encoding::EucKr:
      return decode_euc_kr(bytes);
    case Encoding::Replacement:
      // Input of any length gives a single U+FFFD, and empty input gives empty text.
      return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    case Encoding::XUserDefined:
      return decode_x_user_defined(bytes);
    default:
      break;
  }
  return utf8_lossy(bytes);  // not reached: every single-byte encoding is handled above
}

// Removes a byte order mark if it belongs to the given encoding; the mark does not change which
// encoding is used. Left in place, a UTF-16 mark would be decoded to U+FEFF at the start of the
// text.
std::string decode_with_bom_removal(std::string_view bytes, Encoding encoding) {
  std::string_view bom;
  switch (encoding) {
    case Encoding::Utf8:
      bom = "\xEF\xBB\xBF";
      break;
    case Encoding::Utf16Le:
      bom = "\xFF\xFE";
      break;
    case Encoding::Utf16Be:
      bom = "\xFE\xFF";
      break;
    default:
      break;
  }
  // substr shortens its count to what is there, so input shorter than the mark simply does not
  // match. At most one mark is removed.
  if (!bom.empty() && bytes.substr(0, bom.size()) == bom) bytes.remove_prefix(bom.size());
  return decode(bytes, encoding);
}

// Checks the whole input and then returns it unchanged, with a byte order mark still in place. The
// first bad sequence stops it, and the message gives its byte offset, not a character count.
Result<std::string> decode_utf8_strict(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const CodePoint c = next_code_point(bytes, i);
    if (c.status == CodePoint::Status::incomplete)
      return fail(format("incomplete utf-8 byte sequence from index {}", i));
    if (c.status == CodePoint::Status::invalid)
      return fail(format("invalid utf-8 sequence of {} bytes from index {}", c.length, i));
    i += c.length;
  }
  return std::string(bytes);
}

}  // namespace ombrel::web

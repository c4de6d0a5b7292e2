// The encoders of encoding.h. Each looks the code point up in the decoder's index; the reverse
// lookups are built on first use.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "ombrel/web/encoding.h"
#include "ombrel/web/encoding_tables.h"
#include "ombrel/web/utf8.h"

namespace ombrel::web {

namespace {

namespace tables = encoding_tables;

using Pointer = std::uint32_t;

// An index read from code point to pointer. A code point can stand at several pointers; the
// encoders choose the first one, bar a few that take the last or skip a range.
class ReverseIndex {
 public:
  using Entry = std::pair<char32_t, Pointer>;
  using Entries = std::vector<Entry>;

  template <class T, std::size_t N>
  explicit ReverseIndex(const T (&index)[N]) {
    for (std::size_t pointer = 0; pointer < N; ++pointer) {
      if (index[pointer] != 0)
        m_entries.emplace_back(index[pointer], static_cast<Pointer>(pointer));
    }
    std::sort(m_entries.begin(), m_entries.end());
  }

  // The first pointer of `code_point` outside [skip_first, skip_last].
  std::optional<Pointer> first(char32_t code_point, Pointer skip_first = 1,
                               Pointer skip_last = 0) const {
    const auto [begin, end] = pointers(code_point);
    for (auto it = begin; it != end; ++it) {
      if (it->second < skip_first || it->second > skip_last) return it->second;
    }
    return std::nullopt;
  }

  std::optional<Pointer> last(char32_t code_point) const {
    const auto [begin, end] = pointers(code_point);
    if (begin == end) return std::nullopt;
    return (end - 1)->second;
  }

 private:
  // The entries of `code_point`, ascending by pointer.
  std::pair<Entries::const_iterator, Entries::const_iterator> pointers(char32_t code_point) const {
    return std::equal_range(m_entries.begin(), m_entries.end(), Entry(code_point, 0),
                            [](const Entry& a, const Entry& b) { return a.first < b.first; });
  }

  Entries m_entries;
};

// The reverse of one of the index tables, built on first use.
template <const auto& Index>
const ReverseIndex& reverse() {
  static const ReverseIndex index(Index);
  return index;
}

// Appends the bytes; what an encoder returns once it has written a code point.
std::nullopt_t put(std::string& out, unsigned byte) {
  out.push_back(static_cast<char>(byte));
  return std::nullopt;
}
std::nullopt_t put(std::string& out, unsigned lead, unsigned trail) {
  out.push_back(static_cast<char>(lead));
  out.push_back(static_cast<char>(trail));
  return std::nullopt;
}

bool is_ascii(char32_t c) { return c < 0x80; }

std::optional<char32_t> encode_single_byte(const std::uint16_t* index, char32_t c,
                                           std::string& out) {
  if (is_ascii(c)) return put(out, c);
  const auto* found = std::find(index, index + 128, c);
  if (found == index + 128) return c;
  return put(out, 0x80 + static_cast<unsigned>(found - index));
}

// Code points the GB18030-2022 change took out of the two-byte index still encode as before.
constexpr std::pair<char32_t, std::uint16_t> gb18030_private_use[] = {
    {0xE78D, 0xA6D9}, {0xE78E, 0xA6DA}, {0xE78F, 0xA6DB}, {0xE790, 0xA6DC}, {0xE791, 0xA6DD},
    {0xE792, 0xA6DE}, {0xE793, 0xA6DF}, {0xE794, 0xA6EC}, {0xE795, 0xA6ED}, {0xE796, 0xA6F3},
    {0xE81E, 0xFE59}, {0xE826, 0xFE61}, {0xE82B, 0xFE66}, {0xE82C, 0xFE67}, {0xE832, 0xFE6D},
    {0xE843, 0xFE7E}, {0xE854, 0xFE90}, {0xE864, 0xFEA0},
};

Pointer gb18030_ranges_pointer(char32_t c) {
  if (c == 0xE7C7) return 7457;
  // The last entry whose code point is at most `c`.
  const auto* after = std::upper_bound(
      std::begin(tables::gb18030_ranges), std::end(tables::gb18030_ranges), c,
      [](char32_t value, const std::uint32_t(&entry)[2]) { return value < entry[1]; });
  const auto& entry = *(after - 1);
  return entry[0] + (c - entry[1]);
}

std::optional<char32_t> encode_gb18030(char32_t c, bool gbk, std::string& out) {
  if (is_ascii(c)) return put(out, c);
  if (c == 0xE5E5) return c;
  if (gbk && c == 0x20AC) return put(out, 0x80);
  for (const auto& [code_point, bytes] : gb18030_private_use) {
    if (code_point == c) return put(out, bytes >> 8, bytes & 0xFF);
  }
  if (const auto pointer = reverse<tables::gb18030>().first(c)) {
    const Pointer trail = *pointer % 190;
    return put(out, *pointer / 190 + 0x81, trail + (trail < 0x3F ? 0x40 : 0x41));
  }
  if (gbk) return c;
  const Pointer pointer = gb18030_ranges_pointer(c);
  put(out, pointer / 12600 + 0x81, pointer % 12600 / 1260 + 0x30);
  return put(out, pointer % 1260 / 10 + 0x81, pointer % 10 + 0x30);
}

std::optional<char32_t> encode_big5(char32_t c, std::string& out) {
  if (is_ascii(c)) return put(out, c);
  // The Hong Kong extensions before lead 0xA1 are never written, and these six code points,
  // which stand twice in the index, take their later pointer.
  constexpr Pointer first_written = (0xA1 - 0x81) * 157;
  const bool take_last =
      c == 0x2550 || c == 0x255E || c == 0x2561 || c == 0x256A || c == 0x5341 || c == 0x5345;
  const auto pointer = take_last ? reverse<tables::big5>().last(c)
                                 : reverse<tables::big5>().first(c, 0, first_written - 1);
  if (!pointer) return c;
  const Pointer trail = *pointer % 157;
  return put(out, *pointer / 157 + 0x81, trail + (trail < 0x3F ? 0x40 : 0x62));
}

std::optional<char32_t> encode_euc_jp(char32_t c, std::string& out) {
  if (is_ascii(c)) return put(out, c);
  if (c == 0xA5) return put(out, 0x5C);
  if (c == 0x203E) return put(out, 0x7E);
  if (c >= 0xFF61 && c <= 0xFF9F) return put(out, 0x8E, c - 0xFF61 + 0xA1);
  const auto pointer = reverse<tables::jis0208>().first(c == 0x2212 ? 0xFF0D : c);
  if (!pointer) return c;
  return put(out, *pointer / 94 + 0xA1, *pointer % 94 + 0xA1);
}

std::optional<char32_t> encode_shift_jis(char32_t c, std::string& out) {
  if (is_ascii(c) || c == 0x80) return put(out, c);
  if (c == 0xA5) return put(out, 0x5C);
  if (c == 0x203E) return put(out, 0x7E);
  if (c >= 0xFF61 && c <= 0xFF9F) return put(out, c - 0xFF61 + 0xA1);
  // Pointers 8272 to 8835 are NEC's copy of IBM's extensions; Shift_JIS writes IBM's own.
  const auto pointer = reverse<tables::jis0208>().first(c == 0x2212 ? 0xFF0D : c, 8272, 8835);
  if (!pointer) return c;
  const Pointer lead = *pointer / 188;
  const Pointer trail = *pointer % 188;
  return put(out, lead + (lead < 0x1F ? 0x81 : 0xC1), trail + (trail < 0x3F ? 0x40 : 0x41));
}

std::optional<char32_t> encode_euc_kr(char32_t c, std::string& out) {
  if (is_ascii(c)) return put(out, c);
  const auto pointer = reverse<tables::euc_kr>().first(c);
  if (!pointer) return c;
  return put(out, *pointer / 190 + 0x81, *pointer % 190 + 0x41);
}

std::optional<char32_t> encode_x_user_defined(char32_t c, std::string& out) {
  if (is_ascii(c)) return put(out, c);
  if (c >= 0xF780 && c <= 0xF7FF) return put(out, c - 0xF780 + 0x80);
  return c;
}

}  // namespace

Encoder::Encoder(Encoding encoding) : m_encoding(encoding) {}

std::optional<char32_t> Encoder::encode(char32_t c, std::string& out) {
  if (const auto* index = tables::single_byte_index(m_encoding))
    return encode_single_byte(index, c, out);
  switch (m_encoding) {
    case Encoding::Gbk:
    case Encoding::Gb18030:
      return encode_gb18030(c, m_encoding == Encoding::Gbk, out);
    case Encoding::Big5:
      return encode_big5(c, out);
    case Encoding::EucJp:
      return encode_euc_jp(c, out);
    case Encoding::Iso2022Jp:
      return encode_iso_2022_jp(c, out);
    case Encoding::ShiftJis:
      return encode_shift_jis(c, out);
    case Encoding::EucKr:
      return encode_euc_kr(c, out);
    case Encoding::XUserDefined:
      return encode_x_user_defined(c, out);
    default:
      append_utf8(out, c);
      return std::nullopt;
  }
}

void Encoder::finish(std::string& out) {
  if (m_encoding == Encoding::Iso2022Jp && m_state != Jis::ascii) switch_to(Jis::ascii, out);
}

void Encoder::switch_to(Jis state, std::string& out) {
  m_state = state;
  out.append(state == Jis::ascii ? "\x1B(B" : state == Jis::roman ? "\x1B(J" : "\x1B$B");
}

std::optional<char32_t> Encoder::encode_iso_2022_jp(char32_t c, std::string& out) {
  if (m_state != Jis::jis0208 && (c == 0x0E || c == 0x0F || c == 0x1B)) return 0xFFFD;
  if (m_state == Jis::ascii && is_ascii(c)) return put(out, c);
  if (m_state == Jis::roman) {
    if (is_ascii(c) && c != 0x5C && c != 0x7E) return put(out, c);
    if (c == 0xA5) return put(out, 0x5C);
    if (c == 0x203E) return put(out, 0x7E);
  }
  // The standard puts the code point back and reads it again in the new state.
  if (is_ascii(c)) {
    switch_to(Jis::ascii, out);
    return encode_iso_2022_jp(c, out);
  }
  if ((c == 0xA5 || c == 0x203E) && m_state != Jis::roman) {
    switch_to(Jis::roman, out);
    return encode_iso_2022_jp(c, out);
  }
  const auto pointer = reverse<tables::jis0208>().first(c == 0x2212 ? 0xFF0D : c);
  if (!pointer) return c;
  if (m_state != Jis::jis0208) switch_to(Jis::jis0208, out);
  return put(out, *pointer / 94 + 0x21, *pointer % 94 + 0x21);
}

}  // namespace ombrel::web

// The URL host parser: domains (through UTS 46), IPv4, IPv6 and opaque hosts.
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "ombrel/web/percent_encoding.h"
#include "ombrel/web/url.h"
#include "ombrel/web/url_parser.h"
#include "ombrel/web/utf8.h"

namespace ombrel::web {
namespace {

// Shared by opaque hosts and domains. '%' is absent, so an opaque host may carry percent escapes,
// and bytes from 0x80 up are absent, so they go on to the later encoding or IDNA step.
constexpr bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Adds the remaining controls, DEL and '%'. Domains are checked after percent-decoding, so a '%'
// found here is left over from decoding and makes the host fail.
constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Byte classes for one pass over a host: what needs decoding, what is refused, what to lower.
enum : std::uint8_t { kNeedsDecoding = 1, kForbiddenInDomain = 2, kUpper = 4 };
// '%' gets both kNeedsDecoding and kForbiddenInDomain, so parse_host has to test the decoding bit
// first; otherwise "a%62c" would be refused instead of decoded.
constexpr std::array<std::uint8_t, 256> make_host_classes() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '%' || byte >= 0x80) table[c] |= kNeedsDecoding;
    if (is_forbidden_domain_code_point(byte)) table[c] |= kForbiddenInDomain;
    if (byte >= 'A' && byte <= 'Z') table[c] |= kUpper;
  }
  return table;
}
constexpr auto kHostClass = make_host_classes();

// ORs the classes of all bytes together, so one test of a bit answers for the whole text. It tells
// that such a byte occurs, not where; empty text gives 0.
std::uint8_t host_classes(std::string_view text) {
  std::uint8_t seen = 0;
  for (char c : text) seen |= kHostClass[static_cast<unsigned char>(c)];
  return seen;
}

// Appends ASCII text without '%' lower-cased; false if it holds a forbidden code point.
bool append_plain_domain(std::string_view domain, std::uint8_t seen, std::string& out) {
  // `seen` must be host_classes() of this same text. An empty domain sets no bits, hence its own
  // check.
  if (domain.empty() || (seen & kForbiddenInDomain)) return false;
  // Only the part appended here is lower-cased; whatever `out` already held stays as it was.
  const std::size_t start = out.size();
  out.append(domain);
  if (seen & kUpper) {
    for (std::size_t i = start; i < out.size(); ++i) {
      if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 32);
    }
  }
  return true;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Needs a character that is_hex accepts. Setting bit 0x20 folds 'A'..'F' onto 'a'..'f', so 'B'
// gives 11.
int hex_value(char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ---- IPv6 ------------------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  const std::size_t n = input.size();
  // Past the end it yields -1, which equals no byte, so the look-ahead below needs no length
  // checks.
  auto c_at = [&](std::size_t p) -> int {
    return p < n ? static_cast<unsigned char>(input[p]) : -1;
  };

  // A leading ':' is valid only as part of "::". Both colons are consumed here, and piece 0 stays
  // zero as part of the compressed run.
  if (c_at(pointer) == ':') {
    if (c_at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (c_at(pointer) != -1) {
    // All eight pieces are filled but input remains. This also keeps piece_index inside the array
    // for the writes below.
    if (piece_index == 8) return std::nullopt;
    if (c_at(pointer) == ':') {
      // A second "::" would leave the lengths of the two zero runs ambiguous.
      if (compress != -1) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // Stops after four digits, so the value fits 16 bits. A fifth digit is neither ':' nor the end
    // and is refused below.
    while (length < 4 && pointer < n && is_hex(input[pointer])) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(input[pointer]));
      ++pointer;
      ++length;
    }
    if (c_at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal belong to a dotted IPv4 tail, so step back and read
      // them again as decimal.
      pointer -= static_cast<std::size_t>(length);
      // The IPv4 tail fills two pieces, so it can start at piece 6 at the latest.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c_at(pointer) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c_at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (pointer >= n || !is_digit(input[pointer])) return std::nullopt;
        while (pointer < n && is_digit(input[pointer])) {
          int number = input[pointer] - '0';
          // -1 means no digit yet. A 0 followed by another digit is a leading zero and is refused:
          // "0" passes, "01" does not.
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      // The inner loop ran to the end of the input, so an IPv4 tail is necessarily last. Leaving
      // the loop here also skips the hexadecimal store below, whose `value` is stale.
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c_at(pointer) == ':') {
      ++pointer;
      // A single ':' at the end promises a piece that never comes: "1:" fails, while "1::" goes on
      // to the compression branch.
      if (c_at(pointer) == -1) return std::nullopt;
    } else if (c_at(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap. For
  // "1::2", compress is 2 and piece_index 3, so one swap takes the 2 from piece 2 to piece 7.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

// Appends the bracketed form in lower-case hexadecimal without leading zeros.
void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // Starting `best` at 1 leaves a lone zero piece uncompressed, and the strict comparison keeps
    // the earlier of two equal runs.
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('[');
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // After the first piece, the previous one has already written its ':', so one more completes
      // the "::". At index 0 both are needed.
      out.append(i == 0 ? "::" : ":");
      ignore0 = true;
      continue;
    }
    // A 16-bit piece has at most four hexadecimal digits. They are produced lowest first and
    // written out in reverse; the do-while makes a zero piece print "0".
    char digits[4];
    int count = 0;
    unsigned v = address[i];
    do {
      digits[count++] = kHex[v & 0xF];
      v >>= 4;
    } while (v != 0);
    while (count > 0) out.push_back(digits[--count]);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// ---- IPv4 ------------------------------------------------------------------------------------

// The IPv4 number parser; values beyond 2^32 saturate (they fail the range checks anyway).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" gets here with nothing left, and it counts as zero. A lone "0" took the
  // decimal path.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (radix == 16) {
      if (!is_hex(c)) return std::nullopt;
      digit = hex_value(c);
    } else {
      if (c < '0' || c > (radix == 8 ? '7' : '9')) return std::nullopt;
      digit = c - '0';
    }
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    // Clamping on each digit keeps the next multiplication from overflowing, however long the
    // input. 2^40 is still above the largest limit in parse_ipv4, 2^32.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

// Decides whether a domain must be an IPv4 address, looking only at the last label and ignoring
// one trailing dot. "a.0x1f" qualifies, "1.a" does not.
bool ends_in_a_number(std::string_view input) {
  if (input.empty()) return false;
  std::string_view rest = input;
  if (rest.back() == '.') {
    rest.remove_suffix(1);
    if (rest.empty()) return false;
  }
  std::size_t dot = rest.rfind('.');
  std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  // The whole input being just "." splits into ["", ""]: one item after removing the last.
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_digit(c);
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

// Expects text that ends_in_a_number accepted. One to four parts are allowed, and `address` is
// written only on success.
bool parse_ipv4(std::string_view input, std::uint32_t& address) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::string_view rest = input;
  if (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);  // parts size > 1 here
  while (true) {
    std::size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    if (count == 4) return false;
    auto number = parse_ipv4_number(part);
    if (!number) return false;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  // The last part fills all the bytes the earlier ones leave: below 2^8 with four parts, below
  // 2^32 with one.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return false;
  std::uint64_t ipv4 = numbers[count - 1];
  // Earlier parts take the high bytes in order. "127.1" gives 127 << 24 plus 1, which is
  // 127.0.0.1.
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  address = static_cast<std::uint32_t>(ipv4);
  return true;
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    out.append(std::to_string((address >> (8 * i)) & 0xFF));
    if (i != 0) out.push_back('.');
  }
}

// ---- Domains ---------------------------------------------------------------------------------

const UIDNA* uts46() {
  // Opened once, on first use, and shared by later calls. A failure is remembered as nullptr and
  // not retried, so non-ASCII domains then fail while ASCII ones still work. Nontransitional
  // processing keeps characters such as U+00DF instead of mapping them to "ss".
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* made =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_FAILURE(status) ? nullptr : made;
  }();
  return idna;
}

// Errors that CheckHyphens=false and VerifyDnsLength=false turn off.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Code points whose UTS 46 mapping changed after the Unicode version of the system's ICU (72,
// Unicode 15.0): the IDNA2003-compatibility exceptions were dropped, Georgian capitals map to
// their small forms, fillers and more format characters became ignored, and five CJK
// compatibility ideographs gained mappings. Each range maps code point by code point onto the
// range starting at `to`, or to nothing when `to` is 0. Characters new in Unicode 16 and later
// stay unassigned for ICU 72 and are refused, as are the few that only became valid (U+1806).
struct NewerMapping {
  // Both ends are inclusive.
  std::uint32_t first, last, to;
};
// Must stay sorted by `first`, with no overlaps, for the binary search in newer_mapping.
constexpr NewerMapping kNewerMappings[] = {
    {0x04C0, 0x04C0, 0x04CF},    {0x10A0, 0x10C5, 0x2D00},   {0x115F, 0x1160, 0},
    {0x17B4, 0x17B5, 0},         {0x180E, 0x180E, 0},        {0x1E9E, 0x1E9E, 0x00DF},
    {0x2061, 0x2063, 0},         {0x206A, 0x206F, 0},        {0x2132, 0x2132, 0x214E},
    {0x2183, 0x2183, 0x2184},    {0x3164, 0x3164, 0},        {0xFFA0, 0xFFA0, 0},
    {0x1D173, 0x1D17A, 0},       {0x2F868, 0x2F868, 0x36FC}, {0x2F874, 0x2F874, 0x5F53},
    {0x2F91F, 0x2F91F, 0x243AB}, {0x2F95F, 0x2F95F, 0x7AEE}, {0x2F9BF, 0x2F9BF, 0x45D7},
};

// Finds the last range starting at or before `cp`, then checks its end. 0x10A1 lands in
// 0x10A0..0x10C5 and is a hit; 0x1161 lands on 0x115F..0x1160, lies past its end and gives
// nullptr.
const NewerMapping* newer_mapping(std::uint32_t cp) {
  const auto* end = std::end(kNewerMappings);
  const auto* it =
      std::upper_bound(std::begin(kNewerMappings), end, cp,
                       [](std::uint32_t c, const NewerMapping& m) { return c < m.first; });
  if (it == std::begin(kNewerMappings)) return nullptr;
  --it;
  return cp <= it->last ? it : nullptr;
}

// Rewrites the code points of kNewerMappings in valid UTF-8 text; false if there were none.
bool apply_newer_mappings(std::string_view domain, std::string& out) {
  bool changed = false;
  for (std::size_t i = 0; i < domain.size();) {
    const CodePoint c = next_code_point(domain, i);
    const std::uint32_t cp = c.value;
    const std::size_t length = c.length;
    const NewerMapping* hit = cp >= 0x80 ? newer_mapping(cp) : nullptr;
    if (hit == nullptr) {
      out.append(domain.substr(i, length));
    } else {
      changed = true;
      // The offset into the range carries over to the target: 0x10A1 becomes 0x2D01. With `to` 0
      // nothing is written, which deletes the character.
      if (hit->to != 0) append_utf8(out, hit->to + (cp - hit->first));
    }
    i += length;
  }
  return changed;
}

// Appends the ASCII form of `domain` (UTF-8) to `out`; false on failure.
bool domain_to_ascii_into(std::string_view domain, std::string& out) {
  const std::size_t start = out.size();
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    // ASCII input maps to its lower-case form; labels already in Punycode are kept as written.
    return append_plain_domain(domain, host_classes(domain), out);
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr) return false;
  std::string remapped;
  // Has to come before the ICU call, which would otherwise apply its older mappings. `domain` may
  // now view `remapped`, which therefore has to live until the last conversion.
  if (apply_newer_mappings(domain, remapped)) domain = remapped;
  char buffer[512];
  std::string heap;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                          buffer, sizeof buffer, &info, &status);
  const char* result = buffer;
  // ICU reports the length it needs when the stack buffer is too small, so the second call gets
  // exactly that much. `status` must be reset first, because ICU functions do nothing when entered
  // with a failure code.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    heap.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                    heap.data(), length, &info, &status);
    result = heap.data();
  }
  // The length check catches domains that map to nothing, such as a lone soft hyphen; ICU's
  // empty-label error is among the ignored ones.
  if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0 || length <= 0) return false;
  for (int32_t i = 0; i < length; ++i) {
    auto u = static_cast<unsigned char>(result[i]);
    // Mapping can produce ASCII that was not in the input: fullwidth U+FF0F becomes '/'. So the
    // forbidden set is checked on the result.
    if (is_forbidden_domain_code_point(u) || u >= 0x80) {
      out.resize(start);
      return false;
    }
  }
  out.append(result, static_cast<std::size_t>(length));
  return true;
}

// Opaque hosts get no lower-casing, IDNA or IPv4 handling. Empty input succeeds and appends
// nothing.
bool parse_opaque_host(std::string_view input, std::string& out) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return false;
  }
  percent_encode_into(out, input, EncodeSet::c0_control);
  return true;
}

}  // namespace

// `out` is replaced, not appended to, so `input` must not view it. On false its content is not
// meaningful.
bool parse_host(std::string_view input, bool is_opaque, std::string& out) {
  out.clear();
  // Brackets are handled before the opaque test, so IPv6 literals work for both kinds of host.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return false;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return false;
    serialize_ipv6(*address, out);
    return true;
  }
  if (is_opaque) return parse_opaque_host(input, out);
  if (input.empty()) return false;

  const std::uint8_t seen = host_classes(input);
  // Plain ASCII without '%' takes the short path with no decoding or ICU. Anything else is decoded
  // first, so an escaped non-ASCII domain is converted like a literal one.
  if (!(seen & kNeedsDecoding)) {
    if (!append_plain_domain(input, seen, out)) return false;
  } else {
    std::string domain = percent_decode_lossy_utf8(input);
    if (!domain_to_ascii_into(domain, out)) return false;
  }
  if (ends_in_a_number(out)) {
    std::uint32_t address = 0;
    if (!parse_ipv4(out, address)) return false;
    out.clear();
    serialize_ipv4(address, out);
  }
  return true;
}

// Runs the domain conversion alone: no percent-decoding, so an ASCII domain with '%' fails, and no
// IPv4 step, so "127.1" comes back unchanged.
Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  if (!domain_to_ascii_into(utf8_lossy(domain), out)) return fail("invalid domain");
  return out;
}

}  // namespace ombrel::web

/*
 * Reads, prints and orders semantic versions. Parsing walks the text once with a shared cursor:
 * three numbers, then the optional lists after `-` and `+`, and anything left over is an error.
 * Ordering works in layers, numbers first, then pre-release identifiers and, for the total order,
 * build metadata; a layer counts only when those before it tie. Numeric identifiers are compared
 * as digit strings, so their length is not bounded by an integer type.
 */
#include "ombrel/web/semver.h"

#include <algorithm>
#include <limits>

#include "ombrel/base/format.h"

namespace ombrel::web {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
  // all_of is true for an empty range, so emptiness is ruled out first.
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// Printable ASCII as itself, anything else as its byte value, so messages stay readable text.
std::string describe(char c) {
  // Plain char may be signed; without the cast a byte such as 0xC3 could be negative and index
  // outside `hex`.
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7F) return format("'{}'", c);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "byte 0x";
  out.push_back(hex[byte >> 4]);
  out.push_back(hex[byte & 0xF]);
  return out;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : m_text(text) {}

  Result<Version> run() {
    if (m_text.empty()) return fail("empty string, expected a semver version");
    Version version;
    version.major = OMBREL_TRY(number("major version number"));
    OMBREL_TRY(dot("major version number"));
    version.minor = OMBREL_TRY(number("minor version number"));
    OMBREL_TRY(dot("minor version number"));
    version.patch = OMBREL_TRY(number("patch version number"));
    // Only the first `-` after the patch number opens the pre-release part; later ones belong to
    // identifiers, so 1.0.0-a-b has the single identifier "a-b".
    if (peek() == '-') {
      ++m_pos;
      for (auto& text : OMBREL_TRY(identifiers("pre-release identifier", true)))
        version.pre.emplace_back(std::move(text));
    }
    if (peek() == '+') {
      ++m_pos;
      version.build = OMBREL_TRY(identifiers("build metadata", false));
    }
    // identifiers() never succeeds with an empty list, so a filled list shows how far parsing got
    // and which part the message should name.
    if (m_pos < m_text.size())
      return fail(format("unexpected character {} after {} at index {}", describe(m_text[m_pos]),
                         version.build.empty() ? (version.pre.empty() ? "patch version number"
                                                                      : "pre-release identifier")
                                               : "build metadata",
                         m_pos));
    return version;
  }

 private:
  // The end reads as '\0', which matches none of the separators tested. A real NUL byte in the
  // text is still refused, because the checks for leftover text compare m_pos with the size.
  char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }

  // Yields the character consumed; a Result<void> cannot pass through OMBREL_TRY.
  Result<char> dot(const char* after) {
    if (m_pos >= m_text.size()) return fail(format("unexpected end of input after {}", after));
    if (m_text[m_pos] != '.')
      return fail(format("unexpected character {} after {} at index {}", describe(m_text[m_pos]),
                         after, m_pos));
    ++m_pos;
    return '.';
  }

  Result<std::uint64_t> number(const char* what) {
    if (m_pos >= m_text.size())
      return fail(format("unexpected end of input while parsing {}", what));
    if (!is_digit(m_text[m_pos]))
      return fail(format("unexpected character {} while parsing {} at index {}",
                         describe(m_text[m_pos]), what, m_pos));
    // A lone 0 is fine, as in 0.1.0; only a zero followed by another digit is refused.
    if (m_text[m_pos] == '0' && m_pos + 1 < m_text.size() && is_digit(m_text[m_pos + 1]))
      return fail(format("invalid leading zero in {}", what));
    std::uint64_t value = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    while (m_pos < m_text.size() && is_digit(m_text[m_pos])) {
      auto digit = static_cast<std::uint64_t>(m_text[m_pos] - '0');
      // Tested before multiplying, since unsigned arithmetic would wrap silently. With value
      // 1844674407370955161 the digit 5 still fits, and 6 is refused.
      if (value > (max - digit) / 10) return fail(format("value of {} exceeds 2^64 - 1", what));
      value = value * 10 + digit;
      ++m_pos;
    }
    return value;
  }

  // Dot-separated identifiers up to the end, or up to `+` for the pre-release part.
  Result<std::vector<std::string>> identifiers(const char* what, bool pre_release) {
    std::vector<std::string> out;
    while (true) {
      auto start = m_pos;
      while (m_pos < m_text.size() && is_identifier_char(m_text[m_pos])) ++m_pos;
      auto identifier = m_text.substr(start, m_pos - start);
      // Tells a stray character from a missing identifier: "1.0.0-a.!" reports the `!`, while
      // "1.0.0-a..b", "1.0.0-+b" and a trailing dot report an empty segment.
      if (identifier.empty()) {
        if (m_pos < m_text.size() && m_text[m_pos] != '.' && !(pre_release && m_text[m_pos] == '+'))
          return fail(format("unexpected character {} in {} at index {}", describe(m_text[m_pos]),
                             what, m_pos));
        return fail(format("empty identifier segment in {}", what));
      }
      // Refuses "01" but keeps "0" and "0a". Build metadata may have leading zeros, which is why
      // compare_build strips them.
      if (pre_release && all_digits(identifier) && identifier.size() > 1 && identifier[0] == '0')
        return fail(format("invalid leading zero in {}", what));
      out.emplace_back(identifier);
      if (peek() != '.') break;
      ++m_pos;
    }
    return out;
  }

  std::string_view m_text;
  std::size_t m_pos = 0;
};

template <class T>
std::strong_ordering compare_values(const T& a, const T& b) {
  return a <=> b;
}

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  // Only the sign of compare() is meaningful, so it is mapped to an ordering.
  auto c = a.compare(b);
  return c < 0 ? std::strong_ordering::less
               : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

// Digit strings without leading zeros: the longer is larger, equal lengths compare by text.
std::strong_ordering compare_digit_strings(std::string_view a, std::string_view b) {
  // "10" beats "9" by length although it sorts lower as text.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return compare_bytes(a, b);
}

std::strong_ordering compare_pre(const std::vector<PreRelease>& a,
                                 const std::vector<PreRelease>& b) {
  // The operands are swapped on purpose: when only a is empty, b.size() <=> 0 makes a the greater.
  // Two empty lists are equal.
  if (a.empty() || b.empty()) return b.size() <=> a.size();  // none ranks above some
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    std::strong_ordering c = std::strong_ordering::equal;
    // Numeric identifiers rank below alphanumeric ones, so 1.0.0-1 comes before 1.0.0-alpha.
    if (x.is_numeric() && y.is_numeric())
      c = compare_digit_strings(x.text(), y.text());
    else if (x.is_numeric() != y.is_numeric())
      c = x.is_numeric() ? std::strong_ordering::less : std::strong_ordering::greater;
    else
      c = compare_bytes(x.text(), y.text());
    if (c != 0) return c;
  }
  // With all shared identifiers equal the longer list wins: alpha comes before alpha.1.
  return a.size() <=> b.size();
}

// Needs at least one digit, as size() - 1 would wrap on an empty text. All zeros shrink to a
// single one, "000" to "0".
std::string_view strip_leading_zeros(std::string_view digits) {
  auto first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? digits.substr(digits.size() - 1) : digits.substr(first);
}

std::strong_ordering compare_build(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    std::string_view x = a[i];
    std::string_view y = b[i];
    bool x_numeric = all_digits(x);
    bool y_numeric = all_digits(y);
    std::strong_ordering c = std::strong_ordering::equal;
    if (x_numeric && y_numeric) {
      c = compare_digit_strings(strip_leading_zeros(x), strip_leading_zeros(y));
      // "1" and "01" have the same value but are different texts; without this step they would tie
      // here while operator== calls them different.
      if (c == 0) c = x.size() <=> y.size();
    } else if (x_numeric != y_numeric) {
      c = x_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = compare_bytes(x, y);
    }
    if (c != 0) return c;
  }
  return a.size() <=> b.size();
}

}  // namespace

// m_numeric reads the member, not the parameter that was moved from, so m_text must stay declared
// before it. Leading zeros are refused by the parser, not here.
PreRelease::PreRelease(std::string text) : m_text(std::move(text)), m_numeric(all_digits(m_text)) {}

Result<Version> Version::parse(std::string_view text) { return Parser(text).run(); }

std::string Version::to_string() const {
  std::string out = format("{}.{}.{}", major, minor, patch);
  for (std::size_t i = 0; i < pre.size(); ++i) {
    out.push_back(i == 0 ? '-' : '.');
    out.append(pre[i].text());
  }
  for (std::size_t i = 0; i < build.size(); ++i) {
    out.push_back(i == 0 ? '+' : '.');
    out.append(build[i]);
  }
  return out;
}

std::strong_ordering compare_precedence(const Version& a, const Version& b) {
  if (auto c = compare_values(a.major, b.major); c != 0) return c;
  if (auto c = compare_values(a.minor, b.minor); c != 0) return c;
  if (auto c = compare_values(a.patch, b.patch); c != 0) return c;
  return compare_pre(a.pre, b.pre);
}

std::strong_ordering compare_total(const Version& a, const Version& b) {
  if (auto c = compare_precedence(a, b); c != 0) return c;
  return compare_build(a.build, b.build);
}

Result<Version> parse_manifest_version(std::string_view text) {
  // "vv1.2.3" reads as 1.2.3, while a capital `V` stays and fails. A text of nothing but `v`
  // becomes empty and fails too. Indexes in failure texts count from after the dropped letters.
  auto first = text.find_first_not_of('v');
  return Version::parse(first == std::string_view::npos ? std::string_view() : text.substr(first));
}

}  // namespace ombrel::web

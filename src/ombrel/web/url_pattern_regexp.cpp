/*
 * Rewrites a regular expression from JavaScript's "v" syntax into the one RE2 reads. A Translator
 * walks the text once from left to right, its methods sharing one cursor that they leave just past
 * what they consumed. Classes, and escapes that RE2 spells or defines differently, are evaluated
 * into ICU sets or code points and written back as explicit hexadecimal ranges. The rest is copied
 * through, including lookaround and backreferences, which are therefore not refused at this stage.
 */
#include "ombrel/web/url_pattern_regexp.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <optional>

#include "ombrel/base/format.h"

namespace ombrel::web::url_pattern_detail {
namespace {

// Keeps the message prefix that UrlPattern promises for failed compilation.
tl::unexpected<Error> unsupported(std::string_view what) {
  return fail(format("invalid URL pattern: regular expression not supported: {}", what));
}

// Setting bit 0x20 folds upper case onto lower case, so one range check covers both.
bool is_hex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// A class operand: a set, and the code point when the operand is a single character (which
// may then start or end a range).
struct Operand {
  icu::UnicodeSet set;
  // Stays empty for nested classes and for escapes such as \d, which cannot bound a range.
  std::optional<UChar32> single;
};

class Translator {
 public:
  explicit Translator(std::string_view regexp) : m_s(regexp) {}

  Result<std::string> run() {
    std::string out;
    out.reserve(m_s.size() + 16);
    while (m_i < m_s.size()) {
      const char c = m_s[m_i];
      // Classes are evaluated because RE2 has no nested classes or set operators. "[\w--\d]" comes
      // out as "[\x{41}-\x{5A}\x{5F}\x{61}-\x{7A}]".
      if (c == '[') {
        auto set = OMBREL_TRY(parse_class());
        append_class(out, set);
        continue;
      }
      if (c == '\\') {
        if (m_i + 1 >= m_s.size()) return unsupported("trailing backslash");
        const char next = m_s[m_i + 1];
        // JavaScript's \s includes non-ASCII spaces such as U+00A0, while RE2's covers ASCII only,
        // so the set is written out. Properties are resolved through ICU for both \p and \P.
        if (next == 's' || next == 'S' || next == 'p' || next == 'P') {
          auto operand = OMBREL_TRY(parse_escape());
          append_class(out, operand.set);
          continue;
        }
        // These four escapes yield a single code point or an error, so `single` is set whenever
        // parsing succeeds.
        if (next == 'u' || next == 'c' || next == '0' || next == 'x') {
          auto operand = OMBREL_TRY(parse_escape());
          append_code_point(out, *operand.single);
          continue;
        }
        // Other escapes are copied as a pair, so that the "[" of "\[" or the "(" of "\(" is not
        // taken for syntax on the next pass.
        out += c;
        out += next;
        m_i += 2;
        continue;
      }
      // The tests for "=" and "!" keep lookbehind out of this branch. "(?<year>\d+)" becomes
      // "(?:\d+)"; a capture here would shift the numbers of the groups that follow.
      if (m_s.substr(m_i, 3) == "(?<" && m_i + 3 < m_s.size() && m_s[m_i + 3] != '=' &&
          m_s[m_i + 3] != '!') {
        // A named group inside a custom group is never reported, so it need not capture.
        std::size_t close = m_s.find('>', m_i + 3);
        if (close == std::string_view::npos) return unsupported("unterminated group name");
        out += "(?:";
        m_i = close + 1;
        continue;
      }
      out += c;
      ++m_i;
    }
    return out;
  }

 private:
  // Near the end substr() returns a shorter piece, so the comparison fails instead of reading past
  // the text.
  bool at(std::string_view text) const { return m_s.substr(m_i, text.size()) == text; }

  // At '[': the class through its ']', as a set of code points.
  Result<icu::UnicodeSet> parse_class() {
    ++m_i;
    const bool negated = m_i < m_s.size() && m_s[m_i] == '^';
    if (negated) ++m_i;
    auto set = OMBREL_TRY(parse_contents());
    if (m_i >= m_s.size() || m_s[m_i] != ']') return unsupported("unterminated class");
    ++m_i;
    // The complement covers the whole code point range, surrogates included; append_class()
    // removes those.
    if (negated) set.complement();
    return set;
  }

  Result<icu::UnicodeSet> parse_contents() {
    icu::UnicodeSet result;
    // "[]" matches nothing, and "[^]" then becomes everything through the complement in
    // parse_class(). segment_wildcard_regexp() produces the latter for an empty delimiter.
    if (m_i < m_s.size() && m_s[m_i] == ']') return result;
    auto first = OMBREL_TRY(parse_operand());
    // A class is either a union or a chain of one operator. What follows the first operand decides
    // which, and "[a--b&&c]" is refused as mixed.
    if (at("--") || at("&&")) {
      const bool subtract = at("--");
      result = first.set;
      while (at(subtract ? "--" : "&&")) {
        m_i += 2;
        // After "&&" a third "&" is invalid in the "v" syntax.
        if (!subtract && at("&")) return unsupported("invalid class intersection");
        auto operand = OMBREL_TRY(parse_operand());
        if (subtract) {
          result.removeAll(operand.set);
        } else {
          result.retainAll(operand.set);
        }
      }
      if (m_i >= m_s.size() || m_s[m_i] != ']') return unsupported("mixed class operators");
      return result;
    }
    // Adds an operand to the union, first extending it to a range if a single hyphen follows. A
    // double hyphen is left alone, so that the loop below reports it as a mixed operator.
    auto add = [&](Operand& operand) -> Result<void> {
      if (operand.single && at("-") && !at("--")) {
        ++m_i;
        auto last = OMBREL_TRY(parse_operand());
        // Refuses ranges that end in a set or run backwards, such as "a-\d" and "z-a".
        if (!last.single || *last.single < *operand.single)
          return unsupported("invalid class range");
        result.add(*operand.single, *last.single);
        return {};
      }
      result.addAll(operand.set);
      return {};
    };
    OMBREL_TRY(add(first));
    while (m_i < m_s.size() && m_s[m_i] != ']') {
      if (at("--") || at("&&")) return unsupported("mixed class operators");
      auto operand = OMBREL_TRY(parse_operand());
      OMBREL_TRY(add(operand));
    }
    return result;
  }

  Result<Operand> parse_operand() {
    if (m_i >= m_s.size()) return unsupported("unterminated class");
    const char c = m_s[m_i];
    if (c == '[') {
      auto nested = OMBREL_TRY(parse_class());
      return Operand{std::move(nested), std::nullopt};
    }
    if (c == '\\') return parse_escape();
    // The "v" syntax requires these characters to be escaped inside a class. A hyphen that does
    // not form a range also ends up here.
    if (std::string_view("()[]{}/-|").find(c) != std::string_view::npos)
      return unsupported("unescaped syntax character in class");
    // Doubled punctuation such as "!!" is reserved in "v" classes, although a single "!" is an
    // ordinary member.
    if (m_i + 1 < m_s.size() && m_s[m_i + 1] == c &&
        std::string_view("&!#$%*+,.:;<=>?@^`~").find(c) != std::string_view::npos)
      return unsupported("reserved double punctuator in class");
    ++m_i;
    return single(static_cast<unsigned char>(c));
  }

  static Operand single(UChar32 cp) {
    Operand operand;
    operand.set.add(cp);
    operand.single = cp;
    return operand;
  }

  // At '\\': one escape, as a set (class escapes) or a single code point.
  Result<Operand> parse_escape() {
    const char e = m_s[m_i + 1];
    m_i += 2;
    switch (e) {
      case 'd':
      case 'D': {
        Operand o;
        o.set.add('0', '9');
        if (e == 'D') o.set.complement();
        return o;
      }
      case 'w':
      case 'W': {
        Operand o;
        o.set.add('a', 'z');
        o.set.add('A', 'Z');
        o.set.add('0', '9');
        o.set.add('_');
        if (e == 'W') o.set.complement();
        return o;
      }
      // JavaScript's white space together with its line terminators.
      case 's':
      case 'S': {
        Operand o;
        for (UChar32 cp : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F,
                           0x205F, 0x3000, 0xFEFF})
          o.set.add(cp);
        o.set.add(0x2000, 0x200A);
        if (e == 'S') o.set.complement();
        return o;
      }
      case 'p':
      case 'P': {
        if (m_i >= m_s.size() || m_s[m_i] != '{') return unsupported("invalid property escape");
        std::size_t close = m_s.find('}', m_i);
        if (close == std::string_view::npos) return unsupported("invalid property escape");
        auto set = OMBREL_TRY(property_set(m_s.substr(m_i + 1, close - m_i - 1)));
        m_i = close + 1;
        if (e == 'P') set.complement();
        return Operand{std::move(set), std::nullopt};
      }
      case 'q':
        // \q{...} can stand for strings of several characters, which a set of code points cannot
        // hold.
        return unsupported("class strings");
      case 'n':
        return single(0x0A);
      case 't':
        return single(0x09);
      case 'r':
        return single(0x0D);
      case 'v':
        return single(0x0B);
      case 'f':
        return single(0x0C);
      // Backspace is the meaning inside a class only; outside one, run() copies "\b" unchanged as
      // a word boundary.
      case 'b':
        return single(0x08);
      case '0':
        if (m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9')
          return unsupported("octal escape");
        return single(0);
      case 'c':
        if (m_i < m_s.size() && ((m_s[m_i] | 0x20) >= 'a' && (m_s[m_i] | 0x20) <= 'z'))
          return single(m_s[m_i++] % 32);
        return unsupported("invalid control escape");
      case 'x':
        if (m_i + 1 < m_s.size() && is_hex(m_s[m_i]) && is_hex(m_s[m_i + 1])) {
          auto cp = static_cast<UChar32>(std::stoi(std::string(m_s.substr(m_i, 2)), nullptr, 16));
          m_i += 2;
          return single(cp);
        }
        return unsupported("invalid hexadecimal escape");
      case 'u':
        return parse_unicode_escape();
      default:
        break;
    }
    // Punctuation may be escaped to stand for itself; a letter or digit with no meaning above is
    // refused.
    if (std::string_view("^$\\.*+?()[]{}|/-&!#%,:;<=>@`~").find(e) != std::string_view::npos)
      return single(static_cast<unsigned char>(e));
    return unsupported(format("escape \\{}", e));
  }

  Result<Operand> parse_unicode_escape() {
    if (m_i < m_s.size() && m_s[m_i] == '{') {
      // Accepts one to eight digits between the braces; the range check below then rejects values
      // beyond the last code point.
      std::size_t close = m_s.find('}', m_i);
      if (close == std::string_view::npos || close == m_i + 1 || close - m_i > 9)
        return unsupported("invalid code point escape");
      std::string digits(m_s.substr(m_i + 1, close - m_i - 1));
      for (char d : digits) {
        if (!is_hex(d)) return unsupported("invalid code point escape");
      }
      long cp = std::stol(digits, nullptr, 16);
      if (cp > 0x10FFFF) return unsupported("invalid code point escape");
      m_i = close + 1;
      return single(static_cast<UChar32>(cp));
    }
    if (m_i + 4 > m_s.size()) return unsupported("invalid code point escape");
    for (std::size_t k = 0; k < 4; ++k) {
      if (!is_hex(m_s[m_i + k])) return unsupported("invalid code point escape");
    }
    auto cp = static_cast<UChar32>(std::stoi(std::string(m_s.substr(m_i, 4)), nullptr, 16));
    m_i += 4;
    // A surrogate pair written as two escapes is one code point.
    if (cp >= 0xD800 && cp <= 0xDBFF && m_s.substr(m_i, 2) == "\\u" && m_i + 6 <= m_s.size()) {
      bool hex = true;
      for (std::size_t k = 2; k < 6; ++k) hex = hex && is_hex(m_s[m_i + k]);
      if (hex) {
        auto low =
            static_cast<UChar32>(std::stoi(std::string(m_s.substr(m_i + 2, 4)), nullptr, 16));
        if (low >= 0xDC00 && low <= 0xDFFF) {
          m_i += 6;
          return single(0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
        }
      }
    }
    // Also reached by a high surrogate with no low one after it; the next escape then stays
    // unread.
    return single(cp);
  }

  // \p{...}: a General_Category value, a binary property, or gc=, sc= or scx= with a value.
  static Result<icu::UnicodeSet> property_set(std::string_view body) {
    const std::size_t eq = body.find('=');
    std::string name(body.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : std::string(body.substr(eq + 1));
    if (eq != std::string_view::npos) {
      static constexpr std::string_view kNames[] = {"General_Category",  "gc", "Script", "sc",
                                                    "Script_Extensions", "scx"};
      bool known = false;
      // Only these names may take a value, so a property that ICU knows but JavaScript does not
      // allow in this form is refused.
      for (auto n : kNames) known = known || n == name;
      if (!known) return unsupported(format("property {}", name));
    } else {
      const UProperty binary = u_getPropertyEnum(name.c_str());
      const bool is_binary = binary >= UCHAR_BINARY_START && binary < UCHAR_BINARY_LIMIT;
      const bool is_category =
          u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, name.c_str()) != UCHAR_INVALID_CODE;
      if (!is_binary && !is_category && name != "Any" && name != "ASCII" && name != "Assigned")
        return unsupported(format("property {}", name));
      // A lone category is shorthand: "Lu" is looked up as General_Category=Lu.
      if (is_category) {
        value = name;
        name = "General_Category";
      }
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set;
    set.applyPropertyAlias(icu::UnicodeString::fromUTF8(name), icu::UnicodeString::fromUTF8(value),
                           status);
    if (U_FAILURE(status)) return unsupported(format("property {}", body));
    return set;
  }

  static void append_code_point(std::string& out, UChar32 cp) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char digits[8];
    int count = 0;
    // Digits are produced lowest first and written in reverse. The body runs at least once, so 0
    // is written as "\x{0}".
    do {
      digits[count++] = kHex[cp & 0xF];
      cp >>= 4;
    } while (cp != 0);
    out += "\\x{";
    while (count > 0) out += digits[--count];
    out += '}';
  }

  static void append_class(std::string& out, const icu::UnicodeSet& source) {
    icu::UnicodeSet set(source);
    set.remove(0xD800, 0xDFFF);  // UTF-8 text holds no surrogates; RE2 refuses them
    // RE2 has no empty class, so a set without members is written as the negation of the full
    // range, which matches nothing.
    if (set.isEmpty()) {
      out += "[^\\x00-\\x{10FFFF}]";
      return;
    }
    out += '[';
    // ICU keeps the ranges sorted and disjoint; a range of one code point is written without a
    // hyphen.
    for (int32_t r = 0; r < set.getRangeCount(); ++r) {
      append_code_point(out, set.getRangeStart(r));
      if (set.getRangeEnd(r) != set.getRangeStart(r)) {
        out += '-';
        append_code_point(out, set.getRangeEnd(r));
      }
    }
    out += ']';
  }

  std::string_view m_s;
  // Byte offset of the next unread character.
  std::size_t m_i = 0;
};

}  // namespace

Result<std::string> to_re2_dialect(std::string_view regexp) { return Translator(regexp).run(); }

}  // namespace ombrel::web::url_pattern_detail

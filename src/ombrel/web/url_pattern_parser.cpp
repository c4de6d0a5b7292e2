/*
 * Turns the pattern text of one URL component into a list of parts, and writes such a list back
 * out as a regular expression or as a normalised pattern string. `parse_pattern_string()` repairs
 * the UTF-8, cuts the text into tokens and runs a parser over them that merges plain text, encodes
 * it through the caller's callback and names the groups. The two generators work from the finished
 * parts and need the same `PatternOptions` as the parse, because a segment wildcard is stored by
 * type only and its expression is rebuilt from the delimiter.
 */
#include "ombrel/web/url_pattern_parser.h"

#include <unicode/uchar.h>

#include <cstdint>

#include "ombrel/web/utf8.h"

namespace ombrel::web::url_pattern_detail {
namespace {

// Also compared as text with custom groups in add_part(), so `(.*)` and `*` end up as the same
// part type.
constexpr std::string_view kFullWildcardRegexp = ".*";

// Decodes the code point at `i` of valid UTF-8 (tokenize() refuses anything else).
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& length) {
  if (i >= s.size()) {
    length = 1;
    return 0;
  }
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    length = 1;
    return b;
  }
  length = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + length > s.size()) {
    length = s.size() - i;
    return 0xFFFD;
  }
  // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
  // four bytes. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives U+00E9.
  char32_t cp = b & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// Splits the input in one pass. `m_index` is the start of the current token and moves only when a
// token is added; `m_next_index` is the position after the code point read last, so lookahead
// moves it freely. Each turn of the main loop must therefore add a token or fail, or it would not
// advance. run() moves the tokens out, so an object serves for one run.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : m_input(input), m_policy(policy) {}

  Result<std::vector<Token>> run() {
    while (m_index < m_input.size()) {
      char32_t cp = seek_and_get_next(m_index);
      if (cp == '*') {
        add_default(TokenType::asterisk);
        continue;
      }
      if (cp == '+' || cp == '?') {
        add_default(TokenType::other_modifier);
        continue;
      }
      if (cp == '\\') {
        if (m_index == m_input.size() - 1) {
          if (!error(m_next_index, m_index)) return fail_tokenize();
          continue;
        }
        // The token's value starts after the backslash, so `\*` yields the value "*" and later
        // steps see plain text.
        std::size_t escaped_index = m_next_index;
        get_next();
        add_with_default_length(TokenType::escaped_character, m_next_index, escaped_index);
        continue;
      }
      if (cp == '{') {
        add_default(TokenType::open);
        continue;
      }
      if (cp == '}') {
        add_default(TokenType::close);
        continue;
      }
      if (cp == ':') {
        std::size_t name_position = m_next_index;
        const std::size_t name_start = name_position;
        while (name_position < m_input.size()) {
          char32_t c = seek_and_get_next(name_position);
          if (!is_valid_name_code_point(c, name_position == name_start)) break;
          // Advances only past accepted code points. The one that ends the name has been read but
          // not consumed: `:id/` gives the name "id", and the next token starts at the slash.
          name_position = m_next_index;
        }
        if (name_position <= name_start) {
          if (!error(name_start, m_index)) return fail_tokenize();
          continue;
        }
        add_with_default_length(TokenType::name, name_position, name_start);
        continue;
      }
      // Finds the matching parenthesis by counting depth. On an error in lenient mode, error() has
      // already moved `m_index` just past the opening parenthesis, so the text inside is tokenized
      // again as ordinary pattern text.
      if (cp == '(') {
        int depth = 1;
        std::size_t regexp_position = m_next_index;
        const std::size_t regexp_start = regexp_position;
        bool failed = false;
        while (regexp_position < m_input.size()) {
          char32_t c = seek_and_get_next(regexp_position);
          if (c >= 0x80) {
            if (!error(regexp_start, m_index)) return fail_tokenize();
            failed = true;
            break;
          }
          // A group may not begin with `?`, since its content is later placed directly inside a
          // capturing parenthesis, where `(?` would change the meaning of that parenthesis.
          if (regexp_position == regexp_start && c == '?') {
            if (!error(regexp_start, m_index)) return fail_tokenize();
            failed = true;
            break;
          }
          if (c == '\\') {
            if (regexp_position == m_input.size() - 1) {
              if (!error(regexp_start, m_index)) return fail_tokenize();
              failed = true;
              break;
            }
            // The escaped character is skipped together with its backslash, so `\(` and `\)` do
            // not change the depth.
            c = get_next();
            if (c >= 0x80) {
              if (!error(regexp_start, m_index)) return fail_tokenize();
              failed = true;
              break;
            }
            regexp_position = m_next_index;
            continue;
          }
          if (c == ')') {
            --depth;
            if (depth == 0) {
              regexp_position = m_next_index;
              break;
            }
          } else if (c == '(') {
            ++depth;
            if (regexp_position == m_input.size() - 1) {
              if (!error(regexp_start, m_index)) return fail_tokenize();
              failed = true;
              break;
            }
            // A bare nested parenthesis would capture as well and shift the captures against the
            // names that generate_regexp() collects, so the next character must be `?`, as in
            // `(?:`. This is only a peek: the position is restored and the `?` is read again in
            // the next turn.
            std::size_t temporary_position = m_next_index;
            c = get_next();
            if (c != '?') {
              if (!error(regexp_start, m_index)) return fail_tokenize();
              failed = true;
              break;
            }
            m_next_index = temporary_position;
          }
          regexp_position = m_next_index;
        }
        if (failed) continue;
        if (depth != 0) {
          if (!error(regexp_start, m_index)) return fail_tokenize();
          continue;
        }
        // `regexp_position` is already past the closing parenthesis, hence the extra 1. For `(ab)`
        // at index 0 the start is 1 and the position 4, so the length is 2; `()` gives 0 and is
        // refused.
        std::size_t regexp_length = regexp_position - regexp_start - 1;
        if (regexp_length == 0) {
          if (!error(regexp_start, m_index)) return fail_tokenize();
          continue;
        }
        add(TokenType::regexp, regexp_position, regexp_start, regexp_length);
        continue;
      }
      add_default(TokenType::character);
    }
    // An empty token that closes the list. PatternParser::run() relies on it to flush the last run
    // of plain text.
    add_with_default_length(TokenType::end, m_index, m_index);
    return std::move(m_tokens);
  }

 private:
  char32_t get_next() {
    std::size_t length = 0;
    char32_t cp = code_point_at(m_input, m_next_index, length);
    m_next_index += length;
    return cp;
  }
  char32_t seek_and_get_next(std::size_t index) {
    m_next_index = index;
    return get_next();
  }
  void add(TokenType type, std::size_t next_position, std::size_t value_position,
           std::size_t value_length) {
    m_tokens.push_back(Token{type, m_index, m_input.substr(value_position, value_length)});
    m_index = next_position;
  }
  void add_with_default_length(TokenType type, std::size_t next_position,
                               std::size_t value_position) {
    add(type, next_position, value_position, next_position - value_position);
  }
  void add_default(TokenType type) { add_with_default_length(type, m_next_index, m_index); }
  // False in strict mode: the caller then fails.
  bool error(std::size_t next_position, std::size_t value_position) {
    if (m_policy == TokenizePolicy::strict) return false;
    add_with_default_length(TokenType::invalid_character, next_position, value_position);
    return true;
  }
  static tl::unexpected<Error> fail_tokenize() {
    return fail("invalid URL pattern: unexpected character");
  }

  std::string_view m_input;
  TokenizePolicy m_policy;
  std::vector<Token> m_tokens;
  std::size_t m_index = 0;
  std::size_t m_next_index = 0;
};

std::string_view modifier_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::zero_or_more:
      return "*";
    case PartModifier::optional:
      return "?";
    case PartModifier::one_or_more:
      return "+";
    case PartModifier::none:
      break;
  }
  return "";
}

// Recursive descent over the token list, with no backtracking: a token that was consumed has to be
// used. Plain text gathers in `m_pending_fixed` and becomes a single fixed part when a group, a
// modified `{...}` or the end token arrives. `m_options` is a reference, so the options must
// outlive the parser.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const PatternOptions& options, EncodingCallback encode)
      : m_tokens(std::move(tokens)),
        m_options(options),
        m_encode(encode),
        m_segment_wildcard(segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>> run() {
    while (m_index < m_tokens.size()) {
      const Token* char_token = try_consume(TokenType::character);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token != nullptr || regexp_or_wildcard != nullptr) {
        std::string prefix;
        if (char_token != nullptr) prefix = std::string(char_token->value);
        // Only the component's own prefix character binds to a group without braces. With the
        // prefix "/", `/:id?` makes the slash optional along with the group, while in `a:id` the
        // "a" is separate fixed text.
        if (!prefix.empty() && prefix != m_options.prefix) {
          m_pending_fixed += prefix;
          prefix.clear();
        }
        OMBREL_TRY(maybe_add_part_from_pending());
        const Token* modifier = try_consume_modifier();
        OMBREL_TRY(add_part(prefix, name_token, regexp_or_wildcard, "", modifier));
        continue;
      }
      // A character consumed above with no group after it is plain text. An escaped character is
      // tried only here, so it does not become the implicit prefix of a group.
      const Token* fixed = char_token;
      if (fixed == nullptr) fixed = try_consume(TokenType::escaped_character);
      if (fixed != nullptr) {
        m_pending_fixed += fixed->value;
        continue;
      }
      // Braces do not nest: consume_text() stops at another `{`, and the check for the closing
      // brace then fails. Pending text is not flushed here, because add_part() may still extend
      // it.
      if (try_consume(TokenType::open) != nullptr) {
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        if (try_consume(TokenType::close) == nullptr)
          return fail("invalid URL pattern: missing closing brace");
        const Token* modifier = try_consume_modifier();
        OMBREL_TRY(add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier));
        continue;
      }
      // What remains must be the end token. A stray `}` or a modifier with nothing to apply to,
      // such as the `+` in `a+`, fails here.
      OMBREL_TRY(maybe_add_part_from_pending());
      if (try_consume(TokenType::end) == nullptr)
        return fail("invalid URL pattern: unexpected token");
    }
    return std::move(m_parts);
  }

 private:
  const Token* try_consume(TokenType type) {
    if (m_index >= m_tokens.size() || m_tokens[m_index].type != type) return nullptr;
    return &m_tokens[m_index++];
  }
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::other_modifier);
    return token != nullptr ? token : try_consume(TokenType::asterisk);
  }
  // After a name, `*` is left for try_consume_modifier(), so `:id*` is a repeated group and not a
  // name followed by a wildcard. In `**` the first is the wildcard and the second its modifier.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::regexp);
    if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::asterisk);
    return token;
  }
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::character);
      if (token == nullptr) token = try_consume(TokenType::escaped_character);
      if (token == nullptr) break;
      result += token->value;
    }
    return result;
  }
  // The whole run is encoded in one call, so the callback sees `a{b}c` as "abc" and not as three
  // pieces.
  Result<void> maybe_add_part_from_pending() {
    if (m_pending_fixed.empty()) return {};
    std::string encoded = OMBREL_TRY(m_encode(m_pending_fixed));
    m_pending_fixed.clear();
    Part part;
    part.type = PartType::fixed_text;
    part.value = std::move(encoded);
    m_parts.push_back(std::move(part));
    return {};
  }
  Result<void> add_part(const std::string& prefix, const Token* name_token,
                        const Token* regexp_or_wildcard, const std::string& suffix,
                        const Token* modifier_token) {
    PartModifier modifier = PartModifier::none;
    if (modifier_token != nullptr) {
      if (modifier_token->value == "?") modifier = PartModifier::optional;
      if (modifier_token->value == "*") modifier = PartModifier::zero_or_more;
      if (modifier_token->value == "+") modifier = PartModifier::one_or_more;
    }
    // Braces around plain text without a modifier mean nothing, so the text joins the pending run.
    // The suffix is empty in this case: with no group in between, the first consume_text() took
    // all of the text.
    if (name_token == nullptr && regexp_or_wildcard == nullptr && modifier == PartModifier::none) {
      m_pending_fixed += prefix;
      return {};
    }
    OMBREL_TRY(maybe_add_part_from_pending());
    // Modified text without a group, such as `{foo}?`, stays a separate fixed part, as the
    // modifier covers just this text. An empty `{}?` adds nothing.
    if (name_token == nullptr && regexp_or_wildcard == nullptr) {
      if (prefix.empty()) return {};
      Part part;
      part.type = PartType::fixed_text;
      part.value = OMBREL_TRY(m_encode(prefix));
      part.modifier = modifier;
      m_parts.push_back(std::move(part));
      return {};
    }
    std::string regexp_value;
    if (regexp_or_wildcard == nullptr) {
      regexp_value = m_segment_wildcard;
    } else if (regexp_or_wildcard->type == TokenType::asterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = std::string(regexp_or_wildcard->value);
    }
    // A custom group spelled exactly like one of the wildcards is stored as that wildcard, so
    // equivalent patterns normalise to the same string. With the delimiter "/", `([^\/]+?)`
    // becomes a segment wildcard.
    PartType type = PartType::regexp;
    if (regexp_value == m_segment_wildcard) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token != nullptr) {
      name = std::string(name_token->value);
    } else {
      name = std::to_string(m_next_numeric_name++);
    }
    // Fixed parts have an empty name and a group's name is never empty, so only groups can clash
    // here.
    for (const Part& existing : m_parts) {
      if (existing.name == name) return fail("invalid URL pattern: duplicate group name");
    }
    Part part;
    part.type = type;
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    part.name = std::move(name);
    part.prefix = OMBREL_TRY(m_encode(prefix));
    part.suffix = OMBREL_TRY(m_encode(suffix));
    m_parts.push_back(std::move(part));
    return {};
  }

  std::vector<Token> m_tokens;
  const PatternOptions& m_options;
  EncodingCallback m_encode;
  std::string m_segment_wildcard;
  std::vector<Part> m_parts;
  std::string m_pending_fixed;
  std::size_t m_index = 0;
  int m_next_numeric_name = 0;
};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char32_t first_code_point(std::string_view s) {
  std::size_t length = 0;
  return s.empty() ? 0 : code_point_at(s, 0, length);
}

// Steps back over continuation bytes (10xxxxxx) to the lead byte. In 61 C3 A9 it starts at A9,
// stops at C3 and decodes U+00E9. Empty text gives 0.
char32_t last_code_point(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  std::size_t length = 0;
  return code_point_at(s, i, length);
}

}  // namespace

// Follows JavaScript identifiers: the zero-width non-joiner and joiner (U+200C, U+200D) are
// allowed after the first position but not in it. The generator asks the same question to see
// whether following text would run into a name.
bool is_valid_name_code_point(char32_t cp, bool first) {
  if (cp == '$' || cp == '_') return true;
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_START);
  if (cp == 0x200C || cp == 0x200D) return true;
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_CONTINUE);
}

// Input that the lossy conversion would change is not valid UTF-8. The tokenizer decodes without
// checking continuation bytes, so this test has to come first.
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  if (utf8_lossy(input) != input) return fail("invalid URL pattern: invalid UTF-8");
  return Tokenizer(input, policy).run();
}

// Only literal text goes through `encode`: fixed runs, prefixes and suffixes. Group names and
// custom expressions are kept as written.
Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                               const PatternOptions& options,
                                               EncodingCallback encode) {
  // Patterns are read as text: undecodable bytes become U+FFFD first.
  const std::string text = utf8_lossy(input);
  auto tokens = OMBREL_TRY(tokenize(text, TokenizePolicy::strict));
  return PatternParser(std::move(tokens), options, encode).run();
}

// Works byte by byte, which is sound for UTF-8 because the escaped characters are ASCII and do not
// occur inside a multi-byte sequence. `a.b/c` becomes `a\.b\/c`.
std::string escape_regexp_string(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    switch (c) {
      case '.':
      case '+':
      case '*':
      case '?':
      case '^':
      case '$':
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case '|':
      case '/':
      case '\\':
        out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
  }
  return out;
}

// Escapes what the tokenizer treats as syntax, so that literal text reads back as text: `a:b`
// becomes `a\:b` and does not start a name.
std::string escape_pattern_string(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    switch (c) {
      case '+':
      case '*':
      case '?':
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
      case '\\':
        out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
  }
  return out;
}

// Lazily matches one or more characters other than the delimiter; "/" gives `[^\/]+?`. The parser
// compares custom groups with this exact text, so a change in spelling here also changes which
// groups count as segment wildcards.
std::string segment_wildcard_regexp(const PatternOptions& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

// Builds an expression anchored at both ends. Names are appended in the order in which their
// capturing parentheses open, so the position in `names` identifies the capture. `names` is not
// cleared first.
std::string generate_regexp(const std::vector<Part>& parts, const PatternOptions& options,
                            std::vector<std::string>& names) {
  std::string result = "^";
  const std::string segment_wildcard = segment_wildcard_regexp(options);
  for (const Part& part : parts) {
    const std::string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")";
        result += modifier;
      }
      continue;
    }
    names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::segment_wildcard) {
      regexp_value = segment_wildcard;
    } else if (part.type == PartType::full_wildcard) {
      regexp_value = kFullWildcardRegexp;
    }
    const bool single =
        part.modifier == PartModifier::none || part.modifier == PartModifier::optional;
    // A repeated group has its modifier inside the capture, `((?:...)*)`, so the capture spans all
    // the repetitions; with the modifier outside, it would hold only the last one.
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        result += "(" + regexp_value + ")";
        result += modifier;
      } else {
        result += "((?:" + regexp_value + ")";
        result += modifier;
        result += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    // Prefix and suffix sit inside the optional part but outside the capture: `/:id?` gives
    // `(?:\/([^\/]+?))?`, which matches nothing at all or "/x" with the capture "x".
    if (single) {
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")";
      result += modifier;
      continue;
    }
    // Between repetitions the suffix of one and the prefix of the next must appear, and both are
    // part of the capture. With the prefix "a" and the suffix "b", "a1ba2b" captures "1ba2"; for
    // `/:p+`, "/x/y" captures "x/y". The expression needs at least one repetition, so `*` makes
    // the whole of it optional.
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix +
              "(?:" + regexp_value + "))*)" + suffix + ")";
    if (part.modifier == PartModifier::zero_or_more) result += "?";
  }
  result += "$";
  return result;
}

// Writes the parts in a form that the parser reads back with the same meaning. Braces are added
// only where a neighbour would otherwise merge with the group.
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result;
  const std::string segment_wildcard = segment_wildcard_regexp(options);
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    const std::string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        result += escape_pattern_string(part.value);
      } else {
        result += "{" + escape_pattern_string(part.value) + "}";
        result += modifier;
      }
      continue;
    }
    // A leading digit marks a number assigned by the parser. Such names are not written out, since
    // parsing assigns them again.
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A bare name would swallow what follows: `{:id}x` without braces reads as the name "idx", and
    // `{:id}(\d+)` as a group "id" with its own expression.
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == PartModifier::none && next != nullptr && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        if (!next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false))
          needs_grouping = true;
      } else if (!next->name.empty() && is_ascii_digit(next->name[0])) {
        needs_grouping = true;
      }
    }
    // In `/{:id}?` the slash is fixed text. Without the braces it would become the prefix of the
    // group, and the modifier would make it optional too.
    if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
        previous->type == PartType::fixed_text && !previous->value.empty() &&
        !options.prefix.empty() &&
        last_code_point(previous->value) == first_code_point(options.prefix)) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += "(" + segment_wildcard + ")";
    } else if (part.type == PartType::full_wildcard) {
      // `*` directly after an unmodified group would be read as that group's modifier, so the long
      // form is used there, as in `{:a}(.*)`. It is also needed after a custom name, where `*`
      // would be a modifier as well.
      if (!custom_name &&
          (previous == nullptr || previous->type == PartType::fixed_text ||
           previous->modifier != PartModifier::none || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexp;
        result += ")";
      }
    }
    // The backslash ends the name: a group "w" with the suffix "px" is written `{:w\px}`, as
    // `{:wpx}` would be a group named "wpx".
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier;
  }
  return result;
}

}  // namespace ombrel::web::url_pattern_detail

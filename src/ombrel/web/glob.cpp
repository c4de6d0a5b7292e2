#include "ombrel/web/glob.h"

#include "ombrel/base/format.h"
#include "ombrel/web/utf8.h"

namespace ombrel::web {

namespace {

// One character of UTF-8 text at `pos`: its scalar value and byte length. A byte that does not
// start a well-formed sequence is one character on its own (its value offset into a private
// range so it never equals a real scalar value).
struct Char {
  char32_t value;
  std::size_t length;
};

Char next_char(std::string_view text, std::size_t pos) {
  const CodePoint c = next_code_point(text, pos);
  if (c.valid()) return {c.value, c.length};
  return {0x110000u + static_cast<unsigned char>(text[pos]), 1};
}

}  // namespace

Result<Glob> Glob::parse(std::string_view pattern) {
  Glob glob;
  glob.m_pattern = std::string(pattern);
  auto& tokens = glob.m_tokens;
  auto literal = [&]() -> std::string& {
    if (tokens.empty() || tokens.back().kind != Token::Kind::Literal)
      tokens.push_back(Token{Token::Kind::Literal});
    return tokens.back().literal;
  };

  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const char c = pattern[pos];
    if (c == '*') {
      // A run of stars means the same as one.
      if (tokens.empty() || tokens.back().kind != Token::Kind::AnyRun)
        tokens.push_back(Token{Token::Kind::AnyRun});
      ++pos;
    } else if (c == '?') {
      tokens.push_back(Token{Token::Kind::AnyOne});
      ++pos;
    } else if (c == '\\') {
      if (pos + 1 >= pattern.size())
        return fail(format("invalid glob pattern `{}`: trailing `\\`", pattern));
      const auto ch = next_char(pattern, pos + 1);
      literal().append(pattern.substr(pos + 1, ch.length));
      pos += 1 + ch.length;
    } else if (c == '[') {
      const std::size_t open = pos++;
      Token token{Token::Kind::Class};
      if (pos < pattern.size() && (pattern[pos] == '!' || pattern[pos] == '^')) {
        token.negated = true;
        ++pos;
      }
      bool first = true;
      bool closed = false;
      // Reads one class member character, honouring `\` escapes.
      auto member = [&](char32_t& out) -> bool {
        if (pattern[pos] == '\\') {
          if (pos + 1 >= pattern.size()) return false;
          ++pos;
        }
        const auto ch = next_char(pattern, pos);
        out = ch.value;
        pos += ch.length;
        return true;
      };
      while (pos < pattern.size()) {
        // `]` first in the class is a member, not the end.
        if (pattern[pos] == ']' && !first) {
          closed = true;
          ++pos;
          break;
        }
        first = false;
        char32_t low = 0;
        if (!member(low)) break;
        char32_t high = low;
        if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
          ++pos;
          if (!member(high)) break;
          if (high < low)
            return fail(format("invalid glob pattern `{}`: reversed range in the class at index {}",
                               pattern, open));
        }
        token.ranges.push_back(Range{low, high});
      }
      if (!closed)
        return fail(format("invalid glob pattern `{}`: unclosed `[` at index {}", pattern, open));
      tokens.push_back(std::move(token));
    } else {
      literal().push_back(c);
      ++pos;
    }
  }
  glob.m_plain = tokens.empty() || (tokens.size() == 1 && tokens[0].kind == Token::Kind::Literal);
  return glob;
}

bool Glob::matches(std::string_view label) const {
  if (m_plain) return m_tokens.empty() ? label.empty() : label == m_tokens[0].literal;

  // Greedy match with one backtracking point, the last `*` seen: linear in practice and
  // O(pattern × label) at worst, never exponential.
  std::size_t t = 0;
  std::size_t pos = 0;
  std::size_t star_token = std::string::npos;
  std::size_t star_pos = 0;
  while (true) {
    if (t < m_tokens.size()) {
      const Token& token = m_tokens[t];
      bool ok = false;
      switch (token.kind) {
        case Token::Kind::AnyRun:
          if (t + 1 == m_tokens.size()) return true;  // a final `*` takes whatever is left
          star_token = t++;
          star_pos = pos;
          continue;
        case Token::Kind::Literal:
          if (label.substr(pos, token.literal.size()) == token.literal) {
            pos += token.literal.size();
            ok = true;
          }
          break;
        case Token::Kind::AnyOne:
          if (pos < label.size()) {
            pos += next_char(label, pos).length;
            ok = true;
          }
          break;
        case Token::Kind::Class:
          if (pos < label.size()) {
            const auto ch = next_char(label, pos);
            bool in = false;
            for (const auto& range : token.ranges) {
              if (ch.value >= range.first && ch.value <= range.last) {
                in = true;
                break;
              }
            }
            if (in != token.negated) {
              pos += ch.length;
              ok = true;
            }
          }
          break;
      }
      if (ok) {
        ++t;
        continue;
      }
    } else if (pos == label.size()) {
      return true;
    }
    // Mismatch (or pattern used up early): let the last `*` swallow one more character.
    if (star_token == std::string::npos || star_pos >= label.size()) return false;
    star_pos += next_char(label, star_pos).length;
    pos = star_pos;
    t = star_token + 1;
  }
}

}  // namespace ombrel::web

// Shell-style glob patterns for window and web-view labels: `*` any run of characters, `?` one
// character, `[...]` a class with ranges and `!`/`^` negation, `\` escapes the next character.
// Case-sensitive, matched against the whole label. A compiled Glob is immutable and may be used
// from any thread; parsing fails with a text naming the fault (an unclosed class, a trailing `\`).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/base/result.h"

namespace ombrel::web {

class Glob {
 public:
  [[nodiscard]] static Result<Glob> parse(std::string_view pattern);

  // Characters are Unicode scalar values of UTF-8 text; invalid bytes count as one character each.
  bool matches(std::string_view label) const;

  const std::string& pattern() const { return m_pattern; }

 private:
  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Token {
    enum class Kind : std::uint8_t { Literal, AnyOne, AnyRun, Class };
    explicit Token(Kind k) : kind(k) {}

    Kind kind;
    bool negated = false;
    std::string literal;        // Literal: the UTF-8 text to compare bytewise
    std::vector<Range> ranges;  // Class
  };

  Glob() = default;

  std::string m_pattern;
  std::vector<Token> m_tokens;
  // A pattern with no wildcard is compared as plain text.
  bool m_plain = false;
};

}  // namespace ombrel::web

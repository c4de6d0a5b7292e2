// The pattern-string half of URLPattern: the tokenizer, the part-list parser, and the generation
// of a component's regular expression and normalised pattern string from its parts. Used by
// `UrlPattern`; pure functions, any thread. Failures carry an "invalid URL pattern: " message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ombrel/base/result.h"

namespace ombrel::web::url_pattern_detail {

enum class TokenType {
  open,
  close,
  regexp,
  name,
  character,
  escaped_character,
  other_modifier,
  asterisk,
  end,
  invalid_character,
};

struct Token {
  TokenType type;
  std::size_t index;       // byte offset in the input where the token starts
  std::string_view value;  // a slice of the input
};

enum class TokenizePolicy { strict, lenient };

// Tokens slice `input`, which must outlive them and be valid UTF-8 (else it fails). Strict
// tokenizing fails on the first error; lenient tokenizing records it as an invalid-character
// token.
[[nodiscard]] Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::string value;
  PartModifier modifier = PartModifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct PatternOptions {
  std::string delimiter;  // one code point or empty
  std::string prefix;     // one code point or empty
  bool ignore_case = false;
};

// Canonicalises the fixed text of a component (the standard's "encoding callback").
using EncodingCallback = Result<std::string> (*)(std::string_view);

[[nodiscard]] Result<std::vector<Part>> parse_pattern_string(std::string_view input,
                                                             const PatternOptions& options,
                                                             EncodingCallback encode);

// The JavaScript form of the component's expression, as the standard writes it.
std::string generate_regexp(const std::vector<Part>& parts, const PatternOptions& options,
                            std::vector<std::string>& names);
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);

std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);
std::string segment_wildcard_regexp(const PatternOptions& options);
bool is_valid_name_code_point(char32_t cp, bool first);

}  // namespace ombrel::web::url_pattern_detail

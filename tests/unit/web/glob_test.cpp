/*
 * Pins glob matching and its error texts with two tables. Rows of the first go through Glob::parse
 * and then matches against a whole label; rows of the second must stop at parsing with the given
 * message. Matching is anchored at both ends, case-sensitive and counted in characters, not bytes.
 */
#include "ombrel/web/glob.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"

using namespace ombrel::web;

TEST(Glob, MatchesWholeLabels) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // `/`, `:` and `_` are ordinary characters that `*` may cross. Inside a class a leading `]` and
  // a `-` at either end are members, and `*` and `?` lose their meaning. The long run of `a` has
  // no final `b`, so a matcher that retried every split between the stars would take an enormous
  // number of steps before answering false.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "any/label:with_parts", true},
      {"main*", "main", true},
      {"main*", "main-2", true},
      {"main*", "xmain", false},
      {"*main", "the-main", true},
      {"*main", "main-x", false},
      {"*-*", "a-b", true},
      {"*-*", "ab", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},
      {"a**b", "ab", true},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"w?n", "win", true},
      {"w?n", "wn", false},
      {"?", "ж", true},  // one character, two bytes
      {"??", "ж", false},
      {"?", "\xFF", true},  // a stray byte counts as one character
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "b", false},
      {"[^a-c]", "d", true},
      {"[^a-c]", "a", false},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "x", true},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[а-я]", "ж", true},  // ranges are by character, not byte
      {"[а-я]", "z", false},
      {"[!a]", "ж", true},
      {"[*?]", "*", true},
      {"[*?]", "a", false},
      {"win\\*", "win*", true},
      {"win\\*", "win1", false},
      {"[\\]]", "]", true},
      {"web/*:[0-9]", "web/view:7", true},
      {"web/*:[0-9]", "web/view:x", false},
  };
  for (const auto& c : cases) {
    auto glob = Glob::parse(c.pattern);
    // ASSERT, because the next line dereferences the result; a refused pattern ends the test here.
    ASSERT_THAT(glob, IsOk()) << c.pattern;
    EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " ~ " << c.label;
  }
}

TEST(Glob, RejectsMalformedPatterns) {
  struct Case {
    const char* pattern;
    const char* message;
  };
  // A `]` right after `[` or `[!` is a member, so `[]` and `[!]` still wait for their closing
  // bracket. Indices count from zero and point at the `[`, also for a reversed range: `x[z-a]`
  // reports 1. In `a[\` the open class is reported rather than the trailing backslash.
  const Case cases[] = {
      {"[abc", "invalid glob pattern `[abc`: unclosed `[` at index 0"},
      {"main[", "invalid glob pattern `main[`: unclosed `[` at index 4"},
      {"[]", "invalid glob pattern `[]`: unclosed `[` at index 0"},
      {"[!]", "invalid glob pattern `[!]`: unclosed `[` at index 0"},
      {"a[\\", "invalid glob pattern `a[\\`: unclosed `[` at index 1"},
      {"x[z-a]", "invalid glob pattern `x[z-a]`: reversed range in the class at index 1"},
      {"main\\", "invalid glob pattern `main\\`: trailing `\\`"},
  };
  for (const auto& c : cases)
    EXPECT_THAT(Glob::parse(c.pattern), FailsWith(c.message)) << c.pattern;
}

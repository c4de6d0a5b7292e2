// URL patterns as the framework uses them (remote grant origins) and the behaviour that is ours:
// RE2-only expressions, error texts, the matching shortcuts and sharing across threads.
// Conformance to the standard is covered by wpt_conformance_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ombrel/web/url_pattern.h"
#include "support/matchers.h"

using namespace ombrel::web;

TEST(UrlPattern, RemoteOriginPatternMatchesEveryPageOfThatOriginOnly) {
  auto pattern = UrlPattern::parse("https://app.varnek.io/*");
  ASSERT_THAT(pattern, IsOk());
  const std::pair<const char*, bool> cases[] = {
      {"https://app.varnek.io/home", true},
      {"https://app.varnek.io/", true},
      {"https://app.varnek.io", true},
      {"https://APP.varnek.io:443/projects/1?view=list#card", true},
      {"https://user:pw@app.varnek.io/home", true},  // the pattern leaves credentials open
      {"http://app.varnek.io/home", false},
      {"https://app.varnek.io:8443/home", false},
      {"https://app.varnek.io.evil.example/home", false},
      {"https://evil.example/app.varnek.io/", false},
      {"https://sub.app.varnek.io/", false},
      {"ombrel://localhost/index.html", false},
      {"not a url", false},
  };
  for (const auto& [input, expected] : cases) {
    // Text that is not a URL simply does not match; test reports no error for it.
    EXPECT_EQ(pattern->test(input), expected) << input;
    // An already parsed Url must give the same answer as its text. Inputs that do not parse skip
    // this half.
    if (auto url = Url::parse(input)) {
      EXPECT_EQ(pattern->test(*url), expected) << input;
    }
  }
  EXPECT_EQ(pattern->protocol(), "https");
  EXPECT_EQ(pattern->hostname(), "app.varnek.io");
  // An empty port pattern stands for the default port only, which is why `:8443` fails above. The
  // search was left out of the pattern and became `*`, so the query string does not matter.
  EXPECT_EQ(pattern->port(), "");
  EXPECT_EQ(pattern->pathname(), "/*");
  EXPECT_EQ(pattern->search(), "*");
  // A plain `*` is a wildcard, not a custom regular expression, and does not count here.
  EXPECT_FALSE(pattern->has_regexp_groups());
}

TEST(UrlPattern, ExecReportsNamedNumberedAndAbsentGroups) {
  // The path comes from the first argument, scheme and host from the base. `:id(\d+)` restricts a
  // named group to digits, `/:section?` is optional together with its slash, and the `*` has no
  // name.
  auto pattern = UrlPattern::parse("/books/:id(\\d+)/:section?/*", "https://example.com");
  ASSERT_THAT(pattern, IsOk());
  EXPECT_TRUE(pattern->has_regexp_groups());

  auto full = pattern->exec("https://example.com/books/42/intro/page/3");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->pathname.input, "/books/42/intro/page/3");
  using Groups = std::map<std::string, std::optional<std::string>>;
  // Unnamed groups are numbered from 0 and named ones take no number, so the wildcard is `0`
  // although it is the third group.
  EXPECT_EQ(full->pathname.groups, (Groups{{"id", "42"}, {"section", "intro"}, {"0", "page/3"}}));
  EXPECT_EQ(full->hostname.input, "example.com");

  // exec also takes a relative input with a base. An optional group that took no part is reported
  // as nullopt, which callers must tell apart from an empty match.
  auto partial = pattern->exec("/books/7//x", "https://example.com");
  ASSERT_TRUE(partial.has_value());
  // "/x" is too short for "/:section" and the wildcard's own "/" takes the empty segment.
  EXPECT_EQ(partial->pathname.groups,
            (Groups{{"id", "7"}, {"section", std::nullopt}, {"0", "/x"}}));

  // The first input fails on `abc`, which `\d+` refuses; the second has a valid path but not the
  // host taken from the base.
  EXPECT_FALSE(pattern->exec("https://example.com/books/abc/x").has_value());
  EXPECT_FALSE(pattern->exec("https://other.example/books/1/x").has_value());
}

TEST(UrlPattern, MatchesInitDictionaries) {
  UrlPatternInit init;
  init.pathname = "/api/:version/*";
  // The base fills in the components the dictionary leaves out, here the scheme and the host.
  init.base_url = "https://app.varnek.io";
  auto pattern = UrlPattern::from_init(init);
  ASSERT_THAT(pattern, IsOk());
  UrlPatternInit input;
  input.pathname = "/api/v2/update";
  // The base's own path is not used, because the absolute pathname set above replaces it.
  input.base_url = "https://app.varnek.io/ignored";
  auto result = pattern->exec(input);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->pathname.groups.at("version"), "v2");
  // Only the base changes, so the mismatch can come from nothing but the host.
  input.base_url = "https://elsewhere.example";
  EXPECT_FALSE(pattern->test(input));
}

TEST(UrlPattern, IgnoreCaseAppliesToPathSearchAndHash) {
  UrlPatternInit init;
  init.protocol = "https";
  init.hostname = "example.com";
  init.pathname = "/Docs/*";
  init.search = "Q=*";
  // The second argument holds the options, with case folding switched on; the next line builds the
  // same pattern with the defaults as a control.
  auto folded = UrlPattern::from_init(init, {true});
  auto strict = UrlPattern::from_init(init);
  ASSERT_THAT(folded, IsOk());
  ASSERT_THAT(strict, IsOk());
  EXPECT_TRUE(folded->test("https://example.com/docs/a?q=1"));
  // Both the path and the search differ in case from the pattern here.
  EXPECT_FALSE(strict->test("https://example.com/docs/a?q=1"));
  EXPECT_TRUE(strict->test("https://example.com/Docs/a?Q=1"));
  // In a constructor string "?" after a wildcard is a modifier, not the start of the search.
  auto text = UrlPattern::parse("https://example.com/Docs/*?Q=*");
  ASSERT_THAT(text, IsOk());
  EXPECT_EQ(text->search(), "*");
  // The whole tail belongs to the path pattern: the optional wildcard takes `x`, `Q=` matches
  // literally and the last wildcard takes `1`.
  EXPECT_TRUE(text->test("https://example.com/Docs/xQ=1"));
}

TEST(UrlPattern, RefusesWhatItCannotCompile) {
  // The two lookahead rows fail at different stages. `(?=admin)` opens a group with `?`, which the
  // pattern syntax itself refuses, while `(a(?=b))` is a well-formed group whose expression RE2
  // cannot compile, so RE2's reason is appended. Backreferences such as `\1` are refused for the
  // same cause, since RE2 has none.
  const std::pair<const char*, const char*> cases[] = {
      {"/home", "invalid URL pattern: relative pattern without a base URL"},
      {"https://example.com/(?=admin)x", "invalid URL pattern: unexpected character"},
      {"https://example.com/(a(?=b))",
       "invalid URL pattern: regular expression not supported: invalid perl operator: (?="},
      {"https://example.com/(a\\1)",
       "invalid URL pattern: regular expression not supported: invalid escape sequence: \\1"},
      {"https://example.com/([a-z--q])",
       "invalid URL pattern: regular expression not supported: mixed class operators"},
      {"https://example.com/([\\q{ab}])",
       "invalid URL pattern: regular expression not supported: class strings"},
      {"https://example.com/(\\p{Nonsense})",
       "invalid URL pattern: regular expression not supported: property Nonsense"},
      {"https://example.com/:id/:id", "invalid URL pattern: duplicate group name"},
      {"https://example.com/{x", "invalid URL pattern: missing closing brace"},
      {"https://exa mple.com/", "invalid URL pattern: invalid hostname"},
      {"https://example.com:99999/", "invalid URL pattern: invalid port"},
  };
  for (const auto& [pattern, error] : cases) {
    EXPECT_THAT(UrlPattern::parse(pattern), FailsWith(error)) << pattern;
  }
  // A base that does not parse gets its own message, distinct from the missing base in the first
  // row.
  EXPECT_THAT(UrlPattern::parse("/x", "not a url"),
              FailsWith("invalid URL pattern: invalid base URL"));
}

TEST(UrlPattern, ReadsJavaScriptClassSyntax) {
  // Classes in the "v" flag's syntax become explicit ranges for RE2.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"/([[a-z]--[aeiou]])", "/b", true},  {"/([[a-z]--[aeiou]])", "/e", false},
      {"/([\\w&&[^\\d]]+)", "/ab_c", true}, {"/([\\w&&[^\\d]]+)", "/a1", false},
      {"/(\\p{Lu}+)", "/ABC", true},        {"/(\\p{Lu}+)", "/AbC", false},
      {"/([^\\P{ASCII}x])", "/y", true},    {"/([^\\P{ASCII}x])", "/x", false},
      {"/(\\u0041\\u{42})", "/AB", true},   {"/([\\-.])", "/-", true},
      {"/(a(?<inner>b))", "/ab", true},
  };
  for (const auto& [path, input, expected] : cases) {
    UrlPatternInit init;
    // Only the path is set, on the pattern and on the input, so the other components cannot decide
    // the result.
    init.pathname = path;
    auto pattern = UrlPattern::from_init(init);
    ASSERT_THAT(pattern, IsOk()) << path;
    UrlPatternInit url;
    url.pathname = input;
    EXPECT_EQ(pattern->test(url), expected) << path << " " << input;
  }
}

TEST(UrlPattern, ShortcutsAgreeWithTheRegularExpression) {
  // The same literal and wildcard shapes, once plain (no expression is run) and once wrapped in
  // an equivalent custom group (always run by RE2).
  const std::pair<const char*, const char*> pairs[] = {
      {"https://example.com/app/*", "https://example.com/app/(.*)"},
      {"https://example.com/exact", "https://example.com/(exact)"},
      {"https://example.com/", "https://example.com/(\\/?)"},
  };
  // Includes near misses for each shape, `/app` without its slash and `/exact/` with one too many,
  // since a shortcut could go wrong at just these boundaries.
  const char* inputs[] = {"https://example.com/app/",   "https://example.com/app/x/y",
                          "https://example.com/app",    "https://example.com/exact",
                          "https://example.com/exact/", "https://example.com/",
                          "https://example.com/other"};
  for (const auto& [plain, regexp] : pairs) {
    auto a = UrlPattern::parse(plain);
    auto b = UrlPattern::parse(regexp);
    ASSERT_THAT(a, IsOk());
    ASSERT_THAT(b, IsOk());
    for (const char* input : inputs) {
      auto ra = a->exec(input);
      auto rb = b->exec(input);
      // ASSERT, as both results are dereferenced below once the first is known to hold a match.
      ASSERT_EQ(ra.has_value(), rb.has_value()) << plain << " " << input;
      if (ra) {
        EXPECT_EQ(ra->pathname.input, rb->pathname.input);
        // Takes the value of the first group, or nullopt without groups, so the comparison does
        // not depend on group names.
        auto value = [](const UrlPatternComponentResult& r) {
          return r.groups.empty() ? std::optional<std::string>() : r.groups.begin()->second;
        };
        // The literal patterns have no groups while their wrapped versions have one, so values are
        // compared only where the plain pattern captured something.
        if (!ra->pathname.groups.empty()) {
          EXPECT_EQ(value(ra->pathname), value(rb->pathname));
        }
      }
    }
  }
}

TEST(UrlPattern, ReadsInvalidUtf8AsReplacementCharacters) {
  auto pattern = UrlPattern::parse("https://example.com/a\xFF*");
  ASSERT_THAT(pattern, IsOk());
  // The stray byte was read as U+FFFD, whose UTF-8 bytes EF BF BD are then percent-encoded like
  // other non-ASCII text in a path.
  EXPECT_EQ(pattern->pathname(), "/a%EF%BF%BD*");
  EXPECT_TRUE(pattern->test("https://example.com/a%EF%BF%BDb"));
  // Found by fuzzing: a truncated sequence inside a group once read past the end.
  EXPECT_THAT(UrlPattern::parse("ht://\xE8%\x9C](\xA0("),
              FailsWith("invalid URL pattern: unexpected character"));
  UrlPatternInit init;
  // The lead byte of a two-byte sequence is the last byte of the text, inside a group that is
  // still open, so decoding has to stop at the end of the input.
  init.pathname = "/(\xC3";
  EXPECT_THAT(UrlPattern::from_init(init), FailsWith("invalid URL pattern: unexpected character"));
}

TEST(UrlPattern, CopiesShareCompiledPatternsAcrossThreads) {
  auto pattern = UrlPattern::parse("https://:tenant.example.com/(\\d+)/*");
  ASSERT_THAT(pattern, IsOk());
  // The four threads share this one const copy, so exec and test have to work concurrently on the
  // same object.
  const UrlPattern copy = *pattern;
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs. `copy`
    // and `mismatches` are captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // With i below 2000 the ids of different threads cannot overlap: thread 1 uses 10000 to
        // 11999. A capture leaking from another thread would therefore show up as a wrong id.
        const std::string id = std::to_string(t * 10000 + i);
        auto result = copy.exec("https://t" + id + ".example.com/" + id + "/x");
        // The test for a missing result comes first, as the later operands dereference it. Group
        // `0` is the `(\d+)` segment, because `:tenant` has a name.
        if (!result || result->hostname.groups.at("tenant") != "t" + id ||
            result->pathname.groups.at("0") != id)
          ++mismatches;
        // A leading `x` makes the segment fail `\d+`, so matches and mismatches alternate within
        // each thread.
        if (copy.test("https://t" + id + ".example.com/x" + id)) ++mismatches;
      }
    });
  }
  // The joins come before the counter is read and before the captured locals go out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

/*
 * Pins down which URLs a remote pattern covers. A table pairs a pattern and a URL with the
 * expected answer; both are parsed, then matched against each other. A second test holds texts
 * that must be refused while parsing, before there is anything to match.
 */
#include "ombrel/acl/remote_url_pattern.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"

namespace ombrel::acl {
namespace {

struct Case {
  std::string_view pattern;
  std::string_view url;
  bool matches;
};

TEST(RemoteUrlPattern, ComponentDefaultsWidenToEveryPage) {
  const Case cases[] = {
      {"https://app.varnek.io/*", "https://app.varnek.io/home?x=1#y", true},
      {"https://app.varnek.io/*", "https://app.varnek.io", true},  // path "/"
      {"https://app.varnek.io/*", "https://app.varnek.io/a/b/c", true},
      {"https://app.varnek.io/*", "http://app.varnek.io/home", false},
      {"https://app.varnek.io/*", "https://app.varnek.io:8443/home", false},
      {"https://app.varnek.io/*", "https://app.varnek.io.evil.example/home", false},
      {"https://app.varnek.io/*", "https://evil.example/https://app.varnek.io/", false},
      {"https://app.varnek.io/*", "https://user:pw@app.varnek.io/", true},
      // An origin alone, with or without "/", allows every path, query and fragment.
      {"https://app.varnek.io", "https://app.varnek.io/deep/page?q=1#f", true},
      {"https://app.varnek.io/", "https://app.varnek.io/deep/page?q=1#f", true},
      {"https://app.varnek.io", "https://other.varnek.io/", false},
      // A real path is kept; search and hash still widen.
      {"https://app.varnek.io/docs/*", "https://app.varnek.io/docs/a?b#c", true},
      {"https://app.varnek.io/docs/*", "https://app.varnek.io/doc", false},
      {"https://app.varnek.io/home", "https://app.varnek.io/home?x#y", true},
      {"https://app.varnek.io/home", "https://app.varnek.io/home/x", false},
      // An empty search or hash is widened like an absent one.
      {"https://app.varnek.io/home?", "https://app.varnek.io/home?x=1", true},
      {"https://app.varnek.io/home#", "https://app.varnek.io/home#top", true},
      {"https://app.varnek.io/home?#", "https://app.varnek.io/home?x=1#top", true},
      // A given search is kept.
      {"https://app.varnek.io/p?mode=a", "https://app.varnek.io/p?mode=a#h", true},
      {"https://app.varnek.io/p?mode=a", "https://app.varnek.io/p?mode=b", false},
      {"https://*.varnek.io/*", "https://eu.varnek.io/x", true},
      {"https://*.varnek.io/*", "https://varnek.io.example/x", false},
      {"http://localhost:8080/*", "http://localhost:8080/", true},
      {"http://localhost:8080/*", "http://localhost:8081/", false},
  };
  for (const auto& c : cases) {
    auto pattern = RemoteUrlPattern::parse(c.pattern);
    ASSERT_THAT(pattern, IsOk()) << c.pattern;
    EXPECT_EQ(pattern->text(), c.pattern);
    auto url = web::Url::parse(c.url);
    ASSERT_THAT(url, IsOk()) << c.url;
    EXPECT_EQ(pattern->test(*url), c.matches) << c.pattern << " vs " << c.url;
  }
}

TEST(RemoteUrlPattern, UnparsablePatternsFail) {
  // In turn: a group that is never closed, an IPv6 host without its closing bracket, and a group
  // that begins with `?`.
  for (std::string_view text : {"https://app.varnek.io/(", "https://[::1/*", "https://a/:x(?=y)"}) {
    EXPECT_FALSE(RemoteUrlPattern::parse(text)) << text;
  }
}

}  // namespace
}  // namespace ombrel::acl

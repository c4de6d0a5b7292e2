/*
 * Tests semantic versions from text to update decision. Versions are parsed and printed back, then
 * ranked by two orders: precedence, which ignores build metadata, and a total order, which uses it
 * to break ties. The update test combines the total order with a plain difference check, and the
 * last test covers the more lenient reader for manifest versions. Most tests build their values
 * with the helper v, which expects valid text.
 */
#include "ombrel/web/semver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"

using namespace ombrel::web;

namespace {

// Uses EXPECT because gtest's ASSERT macros need a function returning void. A failed parse is
// recorded and yields a default Version, so the calling test runs on. The error is read only when
// the check fails, as gtest evaluates the streamed message on that path alone.
Version v(std::string_view text) {
  auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed) << text << ": " << parsed.error().message;
  return parsed ? *parsed : Version{};
}

}  // namespace

TEST(Semver, ParsesAndPrintsValidVersions) {
  // Covers the limits of the grammar: identifiers made of hyphens alone, leading zeros in build
  // metadata, and 18446744073709551615, which is 2^64 - 1 and the largest number a component can
  // hold.
  for (const char* text :
       {"0.0.0", "1.2.3", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
        "1.0.0-x.7.z.92", "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
        "1.0.0+21AF26D3---117B344092BD", "1.0.0+001", "18446744073709551615.0.0"}) {
    EXPECT_EQ(v(text).to_string(), text);
  }
  auto parsed = v("1.2.3-rc.10+build.007");
  EXPECT_EQ(parsed.major, 1u);
  EXPECT_EQ(parsed.minor, 2u);
  EXPECT_EQ(parsed.patch, 3u);
  ASSERT_EQ(parsed.pre.size(), 2u);
  // `rc` and `10` are classified separately, which matters for ordering, since numeric identifiers
  // compare by value and the others as text.
  EXPECT_FALSE(parsed.pre[0].is_numeric());
  EXPECT_TRUE(parsed.pre[1].is_numeric());
  // Build identifiers stay strings, so `007` keeps its zeros and prints back unchanged.
  EXPECT_EQ(parsed.build, (std::vector<std::string>{"build", "007"}));
}

TEST(Semver, RejectsMalformedVersions) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Leading zeros are refused in the three numbers and in numeric pre-release identifiers, though
  // build metadata may have them. A `+` ends the pre-release part, so `1.2.3-+b` has an empty
  // identifier. A space is reported as a hex byte, where visible characters are quoted. The `v`
  // prefix is an error here; only parse_manifest_version accepts it.
  const Case cases[] = {
      {"", "empty string, expected a semver version"},
      {"1.4", "unexpected end of input after minor version number"},
      {"1", "unexpected end of input after major version number"},
      {"1.2.", "unexpected end of input while parsing patch version number"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number at index 0"},
      {" 1.2.3", "unexpected character byte 0x20 while parsing major version number at index 0"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.03", "invalid leading zero in patch version number"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-+b", "empty identifier segment in pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3+a.", "empty identifier segment in build metadata"},
      {"1.2.3-a_b", "unexpected character '_' after pre-release identifier at index 7"},
      {"1.2.3+a+b", "unexpected character '+' after build metadata at index 7"},
      {"1.2.3.4", "unexpected character '.' after patch version number at index 5"},
      {"1.2.3 ", "unexpected character byte 0x20 after patch version number at index 5"},
      {"18446744073709551616.0.0", "value of major version number exceeds 2^64 - 1"},
  };
  for (const auto& c : cases) EXPECT_THAT(Version::parse(c.text), FailsWith(c.message)) << c.text;
}

// The chain exercises each rule: a longer list beats its own prefix (`alpha` < `alpha.1`), numbers
// rank below words (`alpha.1` < `alpha.beta`), numbers compare by value (`beta.2` < `beta.11`),
// and a release outranks its pre-releases.
TEST(Semver, PrecedenceFollowsTheSemverOrder) {
  // Each is lower than the next (semver.org's example chains).
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                         "1.0.0-rc.1",  "1.0.0",         "2.0.0",
                         "2.1.0",       "2.1.1",         "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    // Compares every pair, not just neighbours, so an order that is not transitive would show up;
    // the 12 entries give 66 pairs, each checked in both directions.
    for (std::size_t j = i + 1; j < std::size(chain); ++j) {
      EXPECT_EQ(compare_precedence(v(chain[i]), v(chain[j])), std::strong_ordering::less)
          << chain[i] << " < " << chain[j];
      EXPECT_EQ(compare_precedence(v(chain[j]), v(chain[i])), std::strong_ordering::greater);
    }
  }
  // Numeric pre-release identifiers compare by value beyond 64 bits too.
  EXPECT_EQ(compare_precedence(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000")),
            std::strong_ordering::less);
  // Build metadata plays no part in precedence.
  EXPECT_EQ(compare_precedence(v("1.0.0+a"), v("1.0.0+b")), std::strong_ordering::equal);
  // Also holds with a pre-release present and metadata on one side only.
  EXPECT_EQ(compare_precedence(v("1.0.0-rc.1+x"), v("1.0.0-rc.1")), std::strong_ordering::equal);
}

// No metadata ranks lowest, then numeric identifiers, then words. Numbers compare by value first
// and by leading zeros second, giving 1 < 01 < 2 < 10 < 010. Words compare by byte, so `A` comes
// before `a`, and a list ranks above its own prefix.
TEST(Semver, TotalOrderRanksBuildMetadataLast) {
  // Each is lower than the next; all have equal precedence.
  const char* chain[] = {"1.0.0",   "1.0.0+1", "1.0.0+01",  "1.0.0+2",   "1.0.0+10", "1.0.0+010",
                         "1.0.0+A", "1.0.0+a", "1.0.0+a.1", "1.0.0+a.b", "1.0.0+b",  "1.0.0+b.0"};
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    for (std::size_t j = i + 1; j < std::size(chain); ++j) {
      EXPECT_EQ(compare_total(v(chain[i]), v(chain[j])), std::strong_ordering::less)
          << chain[i] << " < " << chain[j];
      EXPECT_EQ(compare_total(v(chain[j]), v(chain[i])), std::strong_ordering::greater);
    }
  }
  // Precedence decides before build metadata does.
  EXPECT_EQ(compare_total(v("1.0.0-rc.1+zzz"), v("1.0.0+0")), std::strong_ordering::less);
  // The higher patch number wins although `0` ranks below `zzz`.
  EXPECT_EQ(compare_total(v("1.0.1+0"), v("1.0.0+zzz")), std::strong_ordering::greater);
  EXPECT_EQ(compare_total(v("1.0.0-rc.1+7"), v("1.0.0-rc.1+7")), std::strong_ordering::equal);
}

TEST(Semver, UpdateDecisionAgainstTheRunningVersion) {
  // Offered exactly when the manifest's version is greater; with downgrades allowed, when it
  // differs in any component.
  struct Case {
    const char* manifest;
    bool newer;
    bool different;
  };
  const Version current = v("1.3.0");
  const Case cases[] = {
      {"1.3.0", false, false},     {"1.3.1", true, true},   {"1.3.1-beta.1", true, true},
      {"1.2.9", false, true},      {"1.3.0+7", true, true}, {"1.3.0-rc.1", false, true},
      {"2.0.0-alpha", true, true},
  };
  for (const auto& c : cases) {
    auto offered = v(c.manifest);
    // Needs the total order: 1.3.0+7 has the same precedence as 1.3.0, so compare_precedence would
    // not report it as newer.
    EXPECT_EQ(compare_total(offered, current) > 0, c.newer) << c.manifest;
    // With downgrades allowed, 1.2.9 and 1.3.0-rc.1 qualify too, as they are lower but different;
    // only an identical version is left out.
    EXPECT_EQ(differs_in_any_component(current, offered), c.different) << c.manifest;
  }
  // `7` and `07` are equal in value but differ as text, and that counts as a difference.
  EXPECT_TRUE(differs_in_any_component(v("1.3.0+7"), v("1.3.0+07")));
  EXPECT_TRUE(differs_in_any_component(v("1.3.0-a"), v("1.3.0-b")));
}

TEST(Semver, ManifestReaderDropsEveryLeadingV) {
  struct Case {
    const char* text;
    const char* version;  // nullptr: rejected
  };
  // Only lower-case `v` is dropped. What remains must be a full version, so `v` alone leaves
  // nothing to parse and `v 1.4.0` leaves a leading space, which is refused.
  const Case cases[] = {
      {"1.4.0", "1.4.0"},   {"v1.4.0", "1.4.0"},
      {"vv1.4.0", "1.4.0"}, {"v1.4.0-rc.1+b", "1.4.0-rc.1+b"},
      {"1.4", nullptr},     {"v", nullptr},
      {"V1.4.0", nullptr},  {"v 1.4.0", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = parse_manifest_version(c.text);
    if (c.version) {
      ASSERT_THAT(parsed, IsOk()) << c.text;
      EXPECT_EQ(parsed->to_string(), c.version);
    } else {
      // Only the refusal is checked here, not its message.
      EXPECT_FALSE(parsed) << c.text;
    }
  }
}

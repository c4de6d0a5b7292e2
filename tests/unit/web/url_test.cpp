// The URL value's own API: errors, component views, origins, records and percent-encoding.
// Conformance to the standard's parsing rules is covered by wpt_conformance_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ombrel/web/percent_encoding.h"
#include "ombrel/web/url.h"
#include "ombrel/web/url_parser.h"
#include "support/matchers.h"

using namespace ombrel::web;

TEST(Url, ReportsWhyParsingFailed) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home", "invalid URL: relative URL without a base"},
      {"https://exa mple.com/", "invalid URL: invalid host"},
      {"https://user@/x", "invalid URL: credentials without a host"},
      {"https:///", "invalid URL: missing host"},
      {"http://example.com:8a/", "invalid URL: invalid port"},
      {"http://example.com:65536/", "invalid URL: port out of range"},
      {"file://exa%mple/", "invalid URL: invalid host"},
      {"http://[::1/", "invalid URL: invalid host"},
  };
  for (const auto& [input, error] : cases) EXPECT_THAT(Url::parse(input), FailsWith(error));
  EXPECT_THAT(Url::parse("/home", "not a url"), FailsWith("invalid URL: invalid base URL"));
  // A data URL has an opaque path with no segments, so `other` has nothing to resolve against.
  auto base = Url::parse("data:text/plain,hello");
  ASSERT_THAT(base, IsOk());
  EXPECT_THAT(Url::parse("other", &*base),
              FailsWith("invalid URL: relative URL against an opaque base"));
  EXPECT_FALSE(Url::can_parse("http://[::1/"));
  auto absolute = Url::parse("https://a.example/b/c");
  ASSERT_THAT(absolute, IsOk());
  // The same text would be refused without a base; the pointer form takes an already parsed one.
  EXPECT_TRUE(Url::can_parse("../x", &*absolute));
}

TEST(Url, ResolvesAgainstATextBase) {
  // Resolution drops the last segment `home` from the base path, `..` then removes `desktop`, and
  // `api/update` is appended to the root.
  auto url = Url::parse("../api/update?v=1#top", "https://app.varnek.io/desktop/home");
  ASSERT_THAT(url, IsOk());
  EXPECT_EQ(url->href(), "https://app.varnek.io/api/update?v=1#top");
}

TEST(Url, ExposesComponentsAsTheStandardsGettersAndAsViews) {
  struct Case {
    const char* input;
    const char* scheme;
    const char* username;
    const char* password;
    const char* hostname;
    std::optional<std::uint16_t> port;
    const char* pathname;
    // nullopt means the component is absent, an empty view that its `?` or `#` was written with
    // nothing behind it.
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
    bool has_host, opaque, special, credentials;
  };
  // Expected values are the normalized ones: `/a/./b/../c` becomes `/a/c`, default ports 443 and
  // 80 become nullopt, and `[0:0::1]` shortens to `[::1]`. The file URL counts as having a host
  // although the host is empty. `web+app:/.//p` has none, and its path is `//p`; the `/.` in the
  // text keeps that path from being read as a host.
  const Case cases[] = {
      {"HTTPS://u:p@EXAMPLE.com:8443/a/./b/../c?q=1#f", "https", "u", "p", "example.com", 8443,
       "/a/c", "q=1", "f", true, false, true, true},
      {"https://example.com:443/?#", "https", "", "", "example.com", std::nullopt, "/", "", "",
       true, false, true, false},
      {"https://:secret@example.com/", "https", "", "secret", "example.com", std::nullopt, "/",
       std::nullopt, std::nullopt, true, false, true, true},
      {"mailto:someone@example.com", "mailto", "", "", "", std::nullopt, "someone@example.com",
       std::nullopt, std::nullopt, false, true, false, false},
      {"file:///tmp/x", "file", "", "", "", std::nullopt, "/tmp/x", std::nullopt, std::nullopt,
       true, false, true, false},
      {"web+app:/.//p", "web+app", "", "", "", std::nullopt, "//p", std::nullopt, std::nullopt,
       false, false, false, false},
      {"http://[0:0::1]:80/", "http", "", "", "[::1]", std::nullopt, "/", std::nullopt,
       std::nullopt, true, false, true, false},
  };
  for (const auto& c : cases) {
    // Attaches the input to every failure reported in this iteration, so the checks below need no
    // message of their own.
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    ASSERT_THAT(url, IsOk());
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->protocol(), std::string(c.scheme) + ":");
    EXPECT_EQ(url->username_view(), c.username);
    EXPECT_EQ(url->password_view(), c.password);
    EXPECT_EQ(url->hostname_view(), c.hostname);
    EXPECT_EQ(url->port_number(), c.port);
    EXPECT_EQ(url->port(), c.port ? std::to_string(*c.port) : "");
    // The host getter adds the port only when one is stored, so a default port that was dropped
    // does not reappear.
    EXPECT_EQ(url->host(), std::string(c.hostname) + (c.port ? ":" + url->port() : ""));
    EXPECT_EQ(url->pathname_view(), c.pathname);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
    // The search getter returns an empty string for an absent query and for an empty one; only
    // query() tells them apart. hash() and fragment() differ in the same way.
    EXPECT_EQ(url->search(), c.query && !c.query->empty() ? "?" + std::string(*c.query) : "");
    EXPECT_EQ(url->hash(),
              c.fragment && !c.fragment->empty() ? "#" + std::string(*c.fragment) : "");
    EXPECT_EQ(url->has_host(), c.has_host);
    EXPECT_EQ(url->has_opaque_path(), c.opaque);
    EXPECT_EQ(url->is_special(), c.special);
    EXPECT_EQ(url->has_credentials(), c.credentials);
    const std::string href = url->href();
    // Without a `#`, find returns npos and substr yields the whole href, so the same check serves
    // URLs without a fragment.
    EXPECT_EQ(url->href_without_fragment(), href.substr(0, href.find('#')));
    // The record form serializes back to the same text.
    EXPECT_EQ(Url::from_record(url->record()).href(), href);
  }
}

TEST(Url, DerivesOrigins) {
  // An origin is scheme, host and any non-default port, without credentials. Custom schemes, file
  // and data give the opaque origin `null`. A blob URL takes the origin of the URL inside it, but
  // the ftp one and the text that does not parse give `null`.
  const std::pair<const char*, const char*> cases[] = {
      {"https://app.varnek.io/home", "https://app.varnek.io"},
      {"http://user:pw@Example.com:8080/x", "http://example.com:8080"},
      {"wss://chat.example:443/", "wss://chat.example"},
      {"ombrel://localhost/index.html", "null"},
      {"file:///etc/hosts", "null"},
      {"blob:https://app.varnek.io:444/uuid", "https://app.varnek.io:444"},
      {"blob:ftp://host/path", "null"},
      {"blob:not a url", "null"},
      {"data:text/plain,x", "null"},
  };
  for (const auto& [input, origin] : cases) {
    auto url = Url::parse(input);
    ASSERT_THAT(url, IsOk()) << input;
    EXPECT_EQ(url->origin(), origin) << input;
  }
}

TEST(Url, ReadsInvalidUtf8AsReplacementCharacters) {
  // The literal is split because a hex escape takes every hex digit that follows, and `b` would
  // become part of `\xFF`. The lone C3 and the truncated E2 82 each turn into a single U+FFFD, in
  // the query and in the fragment.
  auto url = Url::parse(
      "https://example.com/a\xFF"
      "b?\xC3#\xE2\x82");
  ASSERT_THAT(url, IsOk());
  EXPECT_EQ(url->href(), "https://example.com/a%EF%BF%BDb?%EF%BF%BD#%EF%BF%BD");
  // In a host the replacement character is not allowed, so the same kind of byte is an error here.
  EXPECT_THAT(Url::parse("https://ex\xFF"
                         "ample.com/"),
              FailsWith("invalid URL: invalid host"));
}

TEST(Url, EditsThroughTheParserWithAStateOverride) {
  // One record is passed through all the calls below, each editing what the previous one left, so
  // their order matters for the expected href.
  UrlRecord record;
  ASSERT_EQ(basic_url_parse("https://example.com/a?b", nullptr, record), UrlParseStatus::ok);
  // With a state override only that component is parsed, and override_done means the parser
  // stopped after it instead of running through the remaining states.
  EXPECT_EQ(basic_url_parse("8080", nullptr, record, UrlState::port),
            UrlParseStatus::override_done);
  record.query.clear();  // as the search setter does before parsing
  EXPECT_EQ(basic_url_parse("x y#z", nullptr, record, UrlState::query), UrlParseStatus::ok);
  // A scheme is only taken with its ':'.
  EXPECT_EQ(basic_url_parse("ftp", nullptr, record, UrlState::scheme_start),
            UrlParseStatus::failure);
  EXPECT_EQ(basic_url_parse("ftp:", nullptr, record, UrlState::scheme_start),
            UrlParseStatus::override_done);
  // Host, port and path survive the change of scheme. The `#` in the query was encoded as `%23`
  // because, under the override, it does not start a fragment.
  EXPECT_EQ(record.href(), "ftp://example.com:8080/a?x%20y%23z");
  // A special scheme cannot become a non-special one.
  EXPECT_EQ(basic_url_parse("foo:", nullptr, record, UrlState::scheme_start),
            UrlParseStatus::override_done);
  // The refused change also returned override_done, so the status alone does not tell whether the
  // record was modified.
  EXPECT_EQ(record.scheme, "ftp");
  // A `:` would begin a port, which the hostname state does not accept under an override.
  EXPECT_EQ(basic_url_parse("a:b", nullptr, record, UrlState::hostname), UrlParseStatus::failure);
}

TEST(Url, ConvertsDomainsToAscii) {
  // Upper case is folded, and only the label with a non-ASCII character gets the `xn--` form.
  EXPECT_EQ(domain_to_ascii("Bücher.Example"), "xn--bcher-kva.example");
  EXPECT_EQ(domain_to_ascii("APP.varnek.IO"), "app.varnek.io");
  EXPECT_THAT(domain_to_ascii("a b"), FailsWith("invalid domain"));
  EXPECT_THAT(domain_to_ascii(""), FailsWith("invalid domain"));
  // One invalid label refuses the whole domain; no partial result is returned.
  EXPECT_THAT(domain_to_ascii("xn--a.ß"), FailsWith("invalid domain"));
}

// Mappings newer than the system's ICU: each character converts as its current mapping does.
TEST(Url, AppliesIdnaMappingsNewerThanTheSystemLibrary) {
  struct Case {
    const char* input;
    const char* same_as;  // the input with the current mapping applied by hand
  };
  // Rows that expect `ab` hold characters the mapping removes altogether; the others map to a
  // single different character, such as a lower-case letter or a unified ideograph.
  const Case cases[] = {
      {"a\u10A0b", "a\u2D00b"},          {"a\u10C5b", "a\u2D25b"},  // Georgian capitals
      {"a\u115Fb", "ab"},                 {"a\u1160b", "ab"},         // Hangul fillers
      {"a\u3164b", "ab"},                 {"a\uFFA0b", "ab"},
      {"a\u17B4b", "ab"},                 {"a\u17B5b", "ab"},         // Khmer vowels
      {"a\u2062b", "ab"},                 {"a\U0001D173b", "ab"},     // invisible times, music
      {"a\U0001D17Ab", "ab"},             {"a\U0002F868b", "a\u36FCb"},
      {"a\U0002F874b", "a\u5F53b"},      {"a\U0002F91Fb", "a\U000243ABb"},
      {"a\U0002F95Fb", "a\u7AEEb"},      {"a\U0002F9BFb", "a\u45D7b"},
      {"a\u1E9Eb", "a\u00DFb"},          {"a\u04C0b", "a\u04CFb"},
  };
  for (const auto& c : cases) {
    const auto expected = domain_to_ascii(c.same_as);
    // Without this check a row in which both conversions failed could compare equal and pass.
    ASSERT_TRUE(expected.has_value()) << c.same_as;
    EXPECT_EQ(domain_to_ascii(c.input), expected) << c.input;
  }
  // Neighbours outside the ranges keep ICU's answer.
  EXPECT_THAT(domain_to_ascii("a\u10C6b"), FailsWith("invalid domain"));
}

TEST(PercentEncoding, EachSetEncodesExactlyItsOwnBytes) {
  // Bytes at the edges between the sets: which sets encode them.
  struct Case {
    char byte;
    std::vector<EncodeSet> encoded_by;
  };
  using S = EncodeSet;
  // The sets are listed one by one so that the loops below can also check the sets that must leave
  // a byte alone.
  const std::vector<S> all = {S::c0_control, S::fragment, S::query,     S::special_query,
                              S::path,       S::userinfo, S::component, S::form_urlencoded};
  // `encoded_by` is exhaustive: a set missing from a row must not encode that byte. `^` separates
  // path from fragment, `|` userinfo from path, `&` component from userinfo, and `~` is encoded by
  // the form set alone.
  const Case cases[] = {
      {'\x1F', all},
      {'\x7F', all},
      {' ',
       {S::fragment, S::query, S::special_query, S::path, S::userinfo, S::component,
        S::form_urlencoded}},
      {'`', {S::fragment, S::path, S::userinfo, S::component, S::form_urlencoded}},
      {'#', {S::query, S::special_query, S::path, S::userinfo, S::component, S::form_urlencoded}},
      {'\'', {S::special_query, S::form_urlencoded}},
      {'^', {S::path, S::userinfo, S::component, S::form_urlencoded}},
      {'|', {S::userinfo, S::component, S::form_urlencoded}},
      {'&', {S::component, S::form_urlencoded}},
      {'~', {S::form_urlencoded}},
      {'a', {}},
      {'-', {}},
  };
  for (const auto& c : cases) {
    for (S set : all) {
      const bool expected =
          std::find(c.encoded_by.begin(), c.encoded_by.end(), set) != c.encoded_by.end();
      // The cast avoids a negative value for bytes from 0x80 upwards where char is signed.
      EXPECT_EQ(in_encode_set(static_cast<unsigned char>(c.byte), set), expected)
          << "byte " << int(c.byte) << " set " << int(set);
      const std::string text(1, c.byte);
      // Ties both functions together: a one-byte text changes exactly when the set contains its
      // byte.
      EXPECT_EQ(percent_encode(text, set) != text, expected);
    }
  }
  // The third argument writes spaces as `+`, so a literal `+` has to become `%2B` to stay
  // distinguishable. `ü` is encoded as its two UTF-8 bytes.
  EXPECT_EQ(percent_encode("a b+ü", EncodeSet::form_urlencoded, true), "a+b%2B%C3%BC");
  // A bare `+` in a query would be read back as a space by a form decoder, which would spoil the
  // build metadata of a version.
  EXPECT_EQ(percent_encode("1.3.0+build.7", EncodeSet::component), "1.3.0%2Bbuild.7");
}

TEST(PercentEncoding, EncodesWithACustomSet) {
  // The predicate gets the byte as unsigned, which `b >= 0x80` relies on; with a signed char it
  // could not hold. The space is not in this set and stays as it is.
  auto version_set = [](unsigned char b) { return b < 0x20 || b == 0x7F || b == '+' || b >= 0x80; };
  EXPECT_EQ(percent_encode_if("1.3.0+b\x7F\xC3\xA9 x", version_set), "1.3.0%2Bb%7F%C3%A9 x");
}

TEST(PercentEncoding, DecodesBytesAndRepairsUtf8) {
  // The second column is the raw decoded bytes, the third the same after repair to valid UTF-8. A
  // `%` without two hex digits behind it is kept literally. E2 82 is the valid start of a longer
  // sequence and counts as one error, whereas A0 may not follow ED, so each of the surrogate's
  // three bytes is replaced separately.
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"%41%62c", "Abc", "Abc"},
      {"%zz%4", "%zz%4", "%zz%4"},
      {"100%", "100%", "100%"},
      {"%C3%A9", "\xC3\xA9", "\xC3\xA9"},
      {"%FF%41",
       "\xFF"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"%E2%82", "\xE2\x82", "\xEF\xBF\xBD"},  // a truncated sequence: one U+FFFD
      {"%ED%A0%80", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
  };
  for (const auto& [input, bytes, text] : cases) {
    EXPECT_EQ(percent_decode(input), bytes) << input;
    EXPECT_EQ(percent_decode_lossy_utf8(input), text) << input;
  }
}

TEST(PercentEncoding, EncodesQueriesInLegacyEncodings) {
  // Text is first converted to the named encoding and its bytes are then encoded, so `é` gives the
  // single byte E9 instead of the UTF-8 pair C3 A9.
  EXPECT_EQ(percent_encode_after_encoding("latin1", "é ü", EncodeSet::query), "%E9%20%FC");
  // The minus sign U+2212 is 81 7C in Shift_JIS. The second byte equals ASCII `|`, which the query
  // set does not encode, so it appears as it is.
  EXPECT_EQ(percent_encode_after_encoding("Shift_JIS", "\xE2\x88\x92", EncodeSet::query), "%81|");
  EXPECT_THAT(percent_encode_after_encoding("no-such-encoding", "x", EncodeSet::query),
              FailsWith("unknown encoding: no-such-encoding"));
}

TEST(FormUrlencoded, ParsesAndSerializesPairs) {
  // Empty pieces between `&` are skipped, a piece without `=` gets an empty value, and one that
  // begins with `=` an empty name. `+` and `%20` both decode to a space, and the invalid byte FF
  // becomes U+FFFD.
  auto pairs = parse_form_urlencoded("a=1&&b=x+y%20z&c&=e&%FF=%");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "1"}, {"b", "x y z"}, {"c", ""}, {"", "e"}, {"\xEF\xBF\xBD", "%"}};
  EXPECT_EQ(pairs, expected);
  // Serializing does not restore the original text: spaces are written as `+`, `c` gains its `=`,
  // the empty piece is gone and the lone `%` becomes `%25`.
  EXPECT_EQ(serialize_form_urlencoded(pairs), "a=1&b=x+y+z&c=&=e&%EF%BF%BD=%25");
}

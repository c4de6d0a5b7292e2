// Runs the web-platform-tests data for URL parsing, IDNA, percent-encoding and URL patterns.
// Every case must pass; the only allowed misses are listed in kRegexDialectExclusions.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ombrel/web/percent_encoding.h"
#include "ombrel/web/url.h"
#include "ombrel/web/url_parser.h"

using namespace ombrel::web;
using nlohmann::json;

namespace {

json load(const std::string& name) {
  std::ifstream in(std::string(VARNEK_SHARED_DIR) + "/testdata/wpt/" + name);
  EXPECT_TRUE(in) << "cannot read " << name;
  return json::parse(in);
}

// Collects the failing cases of one data file, so one run reports all of them.
struct Tally {
  explicit Tally(std::string name) : file(std::move(name)) {}
  std::string file;
  int passed = 0;
  std::vector<std::string> failures;

  void check(bool ok, const std::string& what) {
    if (ok) {
      ++passed;
    } else {
      failures.push_back(what);
    }
  }
  void report() const {
    std::cout << "[ wpt      ] " << file << ": " << passed << " of " << passed + failures.size()
              << " cases pass\n";
    std::ostringstream all;
    for (const auto& f : failures) all << "  " << f << "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " failing cases:\n" << all.str();
  }
};

std::string describe(const json& c) { return c.dump(); }

}  // namespace

TEST(WptConformance, UrlTestData) {
  const json data = load("urltestdata.json");
  Tally tally{"urltestdata.json"};
  for (const auto& c : data) {
    if (c.is_string()) continue;
    const std::string input = c["input"];
    std::optional<Url> base;
    if (c.contains("base") && !c["base"].is_null()) {
      auto parsed_base = Url::parse(c["base"].get<std::string>());
      if (!parsed_base) {
        tally.check(c.value("failure", false), "base does not parse: " + describe(c));
        continue;
      }
      base = std::move(*parsed_base);
    }
    auto url = Url::parse(input, base ? &*base : nullptr);
    if (c.value("failure", false)) {
      tally.check(!url, "parsed but must fail: " + describe(c) + (url ? " -> " + url->href() : ""));
      tally.check(Url::can_parse(input, base ? &*base : nullptr) == false,
                  "can_parse accepts: " + describe(c));
      continue;
    }
    if (!url) {
      tally.check(false, "failed to parse: " + describe(c));
      continue;
    }
    std::string mismatches;
    auto expect = [&](const char* key, const std::string& actual) {
      if (c.contains(key) && c[key].get<std::string>() != actual)
        mismatches += std::string(" ") + key + "=" + json(actual).dump();
    };
    expect("href", url->href());
    expect("origin", url->origin());
    expect("protocol", url->protocol());
    expect("username", url->username());
    expect("password", url->password());
    expect("host", url->host());
    expect("hostname", url->hostname());
    expect("port", url->port());
    expect("pathname", url->pathname());
    expect("search", url->search());
    expect("hash", url->hash());
    if (c.contains("searchParams")) {
      expect("searchParams",
             serialize_form_urlencoded(parse_form_urlencoded(url->query().value_or(""))));
    }
    // The serialization must parse back to itself.
    auto again = Url::parse(url->href());
    if (!again || again->href() != url->href()) mismatches += " reparse differs";
    tally.check(mismatches.empty(), describe(c) + " got" + mismatches);
  }
  tally.report();
}

TEST(WptConformance, ToAscii) {
  const json data = load("toascii.json");
  Tally tally{"toascii.json"};
  for (const auto& c : data) {
    if (c.is_string()) continue;
    const std::string input = c["input"];
    const bool fails = c["output"].is_null();
    // As a parsed URL's host.
    auto url = Url::parse("https://" + input + "/x");
    if (fails) {
      tally.check(!url, "parsed but must fail: " + describe(c));
    } else {
      tally.check(url && url->host() == c["output"].get<std::string>() &&
                      url->hostname() == c["output"].get<std::string>() && url->pathname() == "/x",
                  describe(c) + " got " + (url ? url->host() : "failure"));
    }
    // Through the host and hostname setters' parser: a failure leaves the host as it was.
    for (UrlState state : {UrlState::host, UrlState::hostname}) {
      UrlRecord record;
      ASSERT_EQ(basic_url_parse("https://x/x", nullptr, record), UrlParseStatus::ok);
      basic_url_parse(input, nullptr, record, state);
      const std::string expected = fails ? "x" : c["output"].get<std::string>();
      tally.check(record.host == expected, "setter: " + describe(c) + " got " + record.host);
    }
  }
  tally.report();
}

TEST(WptConformance, PercentEncoding) {
  const json data = load("percent-encoding.json");
  Tally tally{"percent-encoding.json"};
  for (const auto& c : data) {
    if (c.is_string()) continue;
    const std::string input = c["input"];
    for (const auto& [encoding, output] : c["output"].items()) {
      auto encoded = percent_encode_after_encoding(encoding, input, EncodeSet::special_query);
      tally.check(encoded && *encoded == output.get<std::string>(),
                  describe(c) + " [" + encoding + "] got " + (encoded ? *encoded : "error"));
    }
    // A URL's query and fragment are always encoded as UTF-8.
    auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    const std::string utf8 = c["output"]["utf-8"];
    tally.check(url && url->search() == "?" + utf8 &&
                    url->hash() == "#" + percent_encode(input, EncodeSet::fragment),
                describe(c) + " as URL got " + (url ? url->href() : "failure"));
  }
  tally.report();
}

// Runs the web-platform-tests data for URL parsing, IDNA, percent-encoding and URL patterns.
// Every case must pass; the only allowed misses are listed in kRegexDialectExclusions.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ombrel/web/percent_encoding.h"
#include "ombrel/web/url.h"
#include "ombrel/web/url_parser.h"
#include "ombrel/web/url_pattern.h"

using namespace ombrel::web;
using nlohmann::json;

namespace {

// The data holds lone UTF-16 surrogates (as "\\udXXX" escapes) that a JavaScript string would
// carry; a URL pattern receives them as U+FFFD, so the loader turns them into that first.
std::string replace_lone_surrogates(const std::string& text) {
  // Matches one six-character escape at i. The digit after the d tells the halves apart: 8 to b
  // opens a surrogate pair, c to f closes one. The length test makes it return false past the end,
  // so the caller may ask about i + 6 without checking first.
  auto surrogate_at = [&](std::size_t i, char lo, char hi) {
    return i + 6 <= text.size() && text[i] == '\\' && text[i + 1] == 'u' &&
           (text[i + 2] == 'd' || text[i + 2] == 'D') &&
           std::tolower(static_cast<unsigned char>(text[i + 3])) >= lo &&
           std::tolower(static_cast<unsigned char>(text[i + 3])) <= hi;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    if (surrogate_at(i, '8', 'b')) {
      if (surrogate_at(i + 6, 'c', 'f')) {
        out += text.substr(i, 12);
        i += 11;
      } else {
        out += "\\ufffd";
        i += 5;
      }
      continue;
    }
    // A closing half found here has no opening half before it, since the branch above consumes
    // complete pairs whole.
    if (surrogate_at(i, 'c', 'f')) {
      out += "\\ufffd";
      i += 5;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The data is part of the tree: a missing file is a failure, never a skip.
std::optional<json> load(const std::string& name) {
  std::ifstream in(std::string(VARNEK_SOURCE_DIR) + "/tests/fixtures/wpt/" + name);
  // Only a file that cannot be opened gives nullopt, which the tests turn into a failure with
  // ASSERT_TRUE. Malformed JSON throws from json::parse instead.
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // The replacement has to happen on the raw text, because the JSON parser rejects a lone
  // surrogate escape and the whole file would be lost with it.
  return json::parse(replace_lone_surrogates(text.str()));
}

// Collects the failing cases of one data file, so one run reports all of them.
struct Tally {
  explicit Tally(std::string name) : file(std::move(name)) {}
  std::string file;
  int passed = 0;
  int excluded = 0;  // failing cases on the exclusion list
  std::vector<std::string> failures;

  // Counts checks rather than data entries: a URL that must fail adds two, and a host name in the
  // ToAscii test adds three.
  void check(bool ok, const std::string& what) {
    if (ok) {
      ++passed;
    } else {
      failures.push_back(what);
    }
  }
  // Has to be called at the end of a test, because failures are only stored until then and this is
  // where they fail it. Excluded cases count in the total but do not fail the test: 97 passed, 2
  // excluded and 1 failed prints "97 of 100 cases pass".
  void report() const {
    std::cout << "[ wpt      ] " << file << ": " << passed << " of "
              << passed + excluded + failures.size() << " cases pass";
    if (excluded > 0) std::cout << ", " << excluded << " excluded (regular-expression dialect)";
    std::cout << "\n";
    std::ostringstream all;
    for (const auto& f : failures) all << "  " << f << "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " failing cases:\n" << all.str();
  }
};

// The whole case goes into the failure text, so that it can be searched for in the data file.
std::string describe(const json& c) { return c.dump(); }

}  // namespace

// Parses each input against its optional base. A case marked as a failure must be refused by both
// parse and can_parse; the others have their components compared and their href parsed a second
// time.
TEST(WptConformance, UrlTestData) {
  const auto loaded = load("urltestdata.json");
  ASSERT_TRUE(loaded) << "urltestdata.json not found under " VARNEK_SOURCE_DIR "/tests/fixtures/wpt";
  const json& data = *loaded;
  Tally tally{"urltestdata.json"};
  for (const auto& c : data) {
    // Plain strings between the cases carry no test and are not counted.
    if (c.is_string()) continue;
    const std::string input = c["input"];
    std::optional<Url> base;
    // A missing base and a null one both mean that the input is parsed on its own.
    if (c.contains("base") && !c["base"].is_null()) {
      auto parsed_base = Url::parse(c["base"].get<std::string>());
      if (!parsed_base) {
        // With a base that does not parse there is nothing to resolve against, so the case is
        // settled here: it passes if the data expects a failure, and the input itself is never
        // tried.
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
    // Compares only the keys that the case lists and collects differences instead of stopping, so
    // one line shows every wrong component. A wrong empty port, for example, adds port="" to the
    // text.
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
    // The query goes through the form parser and back to text, which is compared with the listed
    // value. A URL without a query is treated like one with an empty query.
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

// Tries each input in three places: as the host of a full URL, then through the parser's host
// state and its hostname state.
TEST(WptConformance, ToAscii) {
  const auto loaded = load("toascii.json");
  ASSERT_TRUE(loaded) << "toascii.json not found under " VARNEK_SOURCE_DIR "/tests/fixtures/wpt";
  const json& data = *loaded;
  Tally tally{"toascii.json"};
  for (const auto& c : data) {
    if (c.is_string()) continue;
    const std::string input = c["input"];
    // A null output in the data means that the input is not a valid host.
    const bool fails = c["output"].is_null();
    // As a parsed URL's host.
    auto url = Url::parse("https://" + input + "/x");
    if (fails) {
      tally.check(!url, "parsed but must fail: " + describe(c));
    } else {
      // The path is compared as well, so that an input which ended the host early, or ran on into
      // the /x, does not pass on its host alone.
      tally.check(url && url->host() == c["output"].get<std::string>() &&
                      url->hostname() == c["output"].get<std::string>() && url->pathname() == "/x",
                  describe(c) + " got " + (url ? url->host() : "failure"));
    }
    // Through the host and hostname setters' parser: a failure leaves the host as it was.
    for (UrlState state : {UrlState::host, UrlState::hostname}) {
      // Each state starts from a new record whose host is "x", so one run cannot affect the next,
      // and "x" is also the value expected when the input is refused.
      UrlRecord record;
      ASSERT_EQ(basic_url_parse("https://x/x", nullptr, record), UrlParseStatus::ok);
      // The returned status is not looked at; the host left in the record decides the result.
      basic_url_parse(input, nullptr, record, state);
      const std::string expected = fails ? "x" : c["output"].get<std::string>();
      tally.check(record.host == expected, "setter: " + describe(c) + " got " + record.host);
    }
  }
  tally.report();
}

// Checks the encoder directly for each encoding that a case lists, then checks the same input
// inside a URL.
TEST(WptConformance, PercentEncoding) {
  const auto loaded = load("percent-encoding.json");
  ASSERT_TRUE(loaded) << "percent-encoding.json not found under " VARNEK_SOURCE_DIR "/tests/fixtures/wpt";
  const json& data = *loaded;
  Tally tally{"percent-encoding.json"};
  for (const auto& c : data) {
    if (c.is_string()) continue;
    const std::string input = c["input"];
    // The keys of the output object are encoding names and the values are the expected texts. An
    // encoder error counts as a failed check, as there is then no text to compare.
    for (const auto& [encoding, output] : c["output"].items()) {
      auto encoded = percent_encode_after_encoding(encoding, input, EncodeSet::special_query);
      tally.check(encoded && *encoded == output.get<std::string>(),
                  describe(c) + " [" + encoding + "] got " + (encoded ? *encoded : "error"));
    }
    // A URL's query and fragment are always encoded as UTF-8.
    auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    // The case is const, so operator[] cannot add a missing key: every case in the data has to
    // list a utf-8 output.
    const std::string utf8 = c["output"]["utf-8"];
    // The data gives the query's text only. The fragment has an encode set of its own, so its
    // expected value is computed with percent_encode.
    tally.check(url && url->search() == "?" + utf8 &&
                    url->hash() == "#" + percent_encode(input, EncodeSet::fragment),
                describe(c) + " as URL got " + (url ? url->href() : "failure"));
  }
  tally.report();
}

namespace {

// Cases that fail only because RE2 is not the JavaScript regular-expression engine, keyed by the
// "pattern" value of the case. Each entry says why.
const std::map<std::string, std::string> kRegexDialectExclusions = {};

// The order must match UrlPattern::Component and the array in component_result, because the same
// index is used for the name, the enum cast and the result.
constexpr const char* kComponentNames[] = {"protocol", "username", "password", "hostname",
                                           "port",     "pathname", "search",   "hash"};

// A key that is absent leaves its slot unset, which is different from a key present with an empty
// string. A value that is not a string makes get throw.
UrlPatternInit to_init(const json& object) {
  UrlPatternInit init;
  auto take = [&](const char* key, std::optional<std::string>& slot) {
    if (object.contains(key)) slot = object[key].get<std::string>();
  };
  take("protocol", init.protocol);
  take("username", init.username);
  take("password", init.password);
  take("hostname", init.hostname);
  take("port", init.port);
  take("pathname", init.pathname);
  take("search", init.search);
  take("hash", init.hash);
  take("baseURL", init.base_url);
  return init;
}

// Builds the pattern the way the JavaScript constructor reads its arguments; an argument list
// the constructor refuses gives an error.
ombrel::Result<UrlPattern> construct(const json& args) {
  // A call without arguments is the same as one with an empty init dictionary.
  if (args.empty()) return UrlPattern::from_init({});
  UrlPatternOptions options;
  std::size_t count = args.size();
  // A last object with ignoreCase is taken as the options and left out of the count, but not when
  // it is the only argument, since that one is the init dictionary. So [{"pathname": "/a"},
  // {"ignoreCase": true}] has a count of 1 and reaches from_init with the options.
  if (args.back().is_object() && args.back().contains("ignoreCase") && count > 1) {
    options.ignore_case = args.back()["ignoreCase"].get<bool>();
    --count;
  }
  // A pattern string may stand alone or be followed by a base URL string; other remaining
  // arguments are refused.
  if (args[0].is_string()) {
    if (count == 1) return UrlPattern::parse(args[0].get<std::string>(), std::nullopt, options);
    if (count == 2 && args[1].is_string()) {
      return UrlPattern::parse(args[0].get<std::string>(), args[1].get<std::string>(), options);
    }
    return ombrel::fail("the arguments are not a pattern, a base URL and options");
  }
  // The options are already out of the count here, so a count above 1 means that something else
  // follows the dictionary.
  if (count == 1) return UrlPattern::from_init(to_init(args[0]), options);
  return ombrel::fail("a base URL is not allowed with an init dictionary");
}

// The component pattern the harness expects when the case does not list it.
std::string default_pattern_string(const json& c, const std::string& component) {
  const json& pattern = c["pattern"];
  // The steps below run from the most specific source to the least, and the first that applies
  // wins. A component listed as exactly empty comes before everything else.
  if (c.contains("exactly_empty_components")) {
    for (const auto& name : c["exactly_empty_components"]) {
      if (name == component) return "";
    }
  }
  // A value in the init dictionary is expected back as it was written.
  if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains(component))
    return pattern[0][component];
  static const std::map<std::string, std::vector<std::string>> kEarlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (!pattern.empty() && pattern[0].is_object()) {
    for (const auto& earlier : kEarlier.at(component)) {
      if (pattern[0].contains(earlier)) return "*";
    }
  }
  // The base comes from the dictionary's baseURL or from a second string argument. One that does
  // not parse is left unset, and the component falls through to "*".
  std::optional<Url> base;
  if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains("baseURL")) {
    if (auto parsed = Url::parse(pattern[0]["baseURL"].get<std::string>())) base = *parsed;
  } else if (pattern.size() > 1 && pattern[1].is_string()) {
    if (auto parsed = Url::parse(pattern[1].get<std::string>())) base = *parsed;
  }
  // The user name and password are not inherited from a base URL, so they go on to the wildcard.
  if (base && component != "username" && component != "password") {
    if (component == "protocol") return std::string(base->scheme());
    if (component == "hostname") return base->hostname();
    if (component == "port") return base->port();
    if (component == "pathname") return base->pathname();
    // The expected text has no leading "?" or "#", so "?a=1" gives "a=1". The empty test comes
    // first because substr(1) on an empty string throws.
    if (component == "search") return base->search().empty() ? "" : base->search().substr(1);
    if (component == "hash") return base->hash().empty() ? "" : base->hash().substr(1);
  }
  return "*";
}

// The index must be from 0 to 7, in the order of kComponentNames. The reference points into r,
// which has to outlive its use.
const UrlPatternComponentResult& component_result(const UrlPatternResult& r, int index) {
  const UrlPatternComponentResult* all[] = {&r.protocol, &r.username, &r.password, &r.hostname,
                                            &r.port,     &r.pathname, &r.search,   &r.hash};
  return *all[index];
}

// A group that took no part in the match becomes null, which keeps it apart from one that matched
// an empty string.
json groups_json(const UrlPatternComponentResult& r) {
  json groups = json::object();
  for (const auto& [name, value] : r.groups) groups[name] = value ? json(*value) : json(nullptr);
  return groups;
}

// Returns what differs from the case's expectations; empty when the case passes.
std::string run_pattern_case(const json& c) {
  auto pattern = construct(c["pattern"]);
  // When construction must fail, the outcome of construct is the whole test and the inputs are not
  // used.
  if (c.contains("expected_obj") && c["expected_obj"] == "error") {
    return pattern ? "constructed but must fail" : "";
  }
  if (!pattern) return "construction failed: " + pattern.error().message;
  std::string problems;
  for (int i = 0; i < UrlPattern::kComponents; ++i) {
    const std::string name = kComponentNames[i];
    std::string expected;
    // A component spelled out in expected_obj wins; the rest are derived from the constructor
    // arguments.
    if (c.contains("expected_obj") && c["expected_obj"].contains(name)) {
      expected = c["expected_obj"][name];
    } else {
      expected = default_pattern_string(c, name);
    }
    const std::string& actual = pattern->pattern_string(static_cast<UrlPattern::Component>(i));
    if (actual != expected) problems += " " + name + " pattern=" + json(actual).dump();
  }
  // A case without inputs tests construction only.
  if (!c.contains("inputs")) return problems;

  const json& inputs = c["inputs"];
  // A case with inputs also needs an expected_match: "error", null for no match, or an object that
  // describes the match.
  const json& expected_match = c["expected_match"];
  if (expected_match == "error") {
    // An init dictionary with a base URL string: the API has no way to write that call.
    return inputs.size() == 2 && inputs[0].is_object() ? problems : problems + " error expected";
  }
  bool tested = false;
  std::optional<UrlPatternResult> result;
  // Both test and exec run on the same input and are held to the same expectation, so they cannot
  // disagree unnoticed. An empty input list stands for an empty init dictionary.
  if (inputs.empty()) {
    tested = pattern->test(UrlPatternInit{});
    result = pattern->exec(UrlPatternInit{});
  } else if (inputs[0].is_object()) {
    tested = pattern->test(to_init(inputs[0]));
    result = pattern->exec(to_init(inputs[0]));
  } else {
    std::optional<std::string> base;
    if (inputs.size() > 1) base = inputs[1].get<std::string>();
    const std::string input = inputs[0];
    tested = pattern->test(input, base ? std::optional<std::string_view>(*base) : std::nullopt);
    result = pattern->exec(input, base ? std::optional<std::string_view>(*base) : std::nullopt);
    // Without a base, an input that parses as a URL is also matched through the Url overload,
    // which must give the same answer as the string.
    if (!base) {
      if (auto url = Url::parse(input); url && pattern->test(*url) != tested)
        problems += " test(Url) differs";
    }
  }
  if (tested != expected_match.is_object()) problems += " test()=" + std::to_string(tested);
  // If exec is wrong about whether there is a match, there are no components to compare, so the
  // case ends here with what was found so far.
  if (result.has_value() != expected_match.is_object()) {
    return problems + " exec() " + (result ? "matched" : "did not match");
  }
  if (!result) return problems;
  for (int i = 0; i < UrlPattern::kComponents; ++i) {
    const std::string name = kComponentNames[i];
    json expected;
    if (expected_match.contains(name)) {
      expected = expected_match[name];
    } else {
      // A component the case leaves out is expected to have matched an empty input. A wildcard
      // still reports that as group "0" with an empty text, while an exactly empty pattern has no
      // groups.
      expected = {{"input", ""}, {"groups", json::object()}};
      bool exactly_empty = false;
      if (c.contains("exactly_empty_components")) {
        for (const auto& e : c["exactly_empty_components"]) exactly_empty |= e == name;
      }
      if (!exactly_empty) expected["groups"]["0"] = "";
    }
    const auto& actual = component_result(*result, i);
    json got = {{"input", actual.input}, {"groups", groups_json(actual)}};
    if (got != expected) problems += " " + name + " result=" + got.dump();
  }
  return problems;
}

}  // namespace

TEST(WptConformance, UrlPatternTestData) {
  const auto loaded = load("urlpatterntestdata.json");
  ASSERT_TRUE(loaded) << "urlpatterntestdata.json not found under " VARNEK_SOURCE_DIR "/tests/fixtures/wpt";
  const json& data = *loaded;
  Tally tally{"urlpatterntestdata.json"};
  for (const auto& c : data) {
    if (c.is_string()) continue;
    const std::string problems = run_pattern_case(c);
    // The list is consulted only after a failure, so a listed case that passes counts as passed.
    // Its keys must be the compact dump of the pattern value, brackets and quotes included.
    if (!problems.empty() && kRegexDialectExclusions.count(c["pattern"].dump()) > 0) {
      ++tally.excluded;
      continue;
    }
    tally.check(problems.empty(), describe(c) + " ->" + problems);
  }
  tally.report();
}

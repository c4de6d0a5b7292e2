/*
 * Pins how text is put into JavaScript source. Values become compact JSON and then a quoted
 * literal, while Template swaps named markers for such literals or for raw snippets, collected by
 * chained calls and written out by render().
 */
#include "ombrel/scripts/template.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

using ombrel::scripts::js_string_literal;
using ombrel::scripts::json_parse_literal;
using ombrel::scripts::Template;

TEST(TemplateLiteral, EscapesBackslashesAndSingleQuotesOfTheCompactJson) {
  struct Case {
    nlohmann::json value;
    std::string literal;
  };
  // Two layers of escaping apply, JSON first and the quoted literal second. The one backslash of
  // a\b becomes two in the JSON text and four in the literal. A single quote means nothing to
  // JSON, so it gains just one backslash.
  const Case cases[] = {
      {"macos", R"(JSON.parse('"macos"'))"},
      {"it's", R"(JSON.parse('"it\'s"'))"},
      {R"(a\b)", R"(JSON.parse('"a\\\\b"'))"},
      {"line\nbreak", R"(JSON.parse('"line\\nbreak"'))"},
      {{{"pattern", "brownfield"}}, R"(JSON.parse('{"pattern":"brownfield"}'))"},
      {nlohmann::json::array({1, "x'y"}), R"(JSON.parse('[1,"x\'y"]'))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_parse_literal(c.value), c.literal) << c.value.dump();
  }
  EXPECT_EQ(json_parse_literal({{"a", 1}}, true),
            R"(JSON.parse('{"a":1}',(_,v)=>Object.freeze(v)))");
}

TEST(TemplateLiteral, WritesInvalidUtf8WithReplacementCharacters) {
  // The literal is split because a hex escape takes as many digits as follow, and the b would join
  // it.
  EXPECT_EQ(js_string_literal("a\xff"
                              "b"),
            "\"a\xEF\xBF\xBD"
            "b\"");
  EXPECT_EQ(js_string_literal(R"(say "hi")"), R"("say \"hi\"")");
}

TEST(Template, ReplacesEveryOccurrenceAndInsertsRawTextVerbatim) {
  const std::string text =
      "a=__TEMPLATE_x__;b=__TEMPLATE_x__;__RAW_code__ __RAW_code_more__ __TEMPLATE_unknown__";
  // The name code is also the start of code_more, so a marker has to match up to its closing
  // underscores.
  const std::string out = Template(text)
                              .value("x", "v")
                              .raw("code", "f('__TEMPLATE_x__')")
                              .raw("code_more", "g()")
                              .render();
  // Inserted text is not scanned again, and markers without a value stay as written.
  EXPECT_EQ(out,
            "a=JSON.parse('\"v\"');b=JSON.parse('\"v\"');f('__TEMPLATE_x__') g() "
            "__TEMPLATE_unknown__");
}

TEST(Template, FindsMarkersInsideRunsOfUnderscores) {
  // The first underscore is plain text, and the run of four closes one marker and opens the next.
  EXPECT_EQ(Template("___RAW_a____RAW_a__").raw("a", "1").render(), "_11");
  EXPECT_EQ(Template("__RAW_a").raw("a", "1").render(), "__RAW_a");
  EXPECT_EQ(Template("").raw("a", "1").render(), "");
}

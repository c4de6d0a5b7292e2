/*
 * Checks the scripts that hand a value to a page as runCallback(id, argument). Plain text becomes
 * a JSON string literal, while raw JSON is validated and then pasted in as it is. When raw text
 * starts with "{" or "[" and is longer than 10,240 bytes, it travels as an escaped string inside
 * JSON.parse instead. Most expectations compare the script text, and one test runs a script in
 * node to see that the value survives.
 */
#include "ombrel/ipc/format_callback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/matchers.h"

namespace ombrel::ipc {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A JSON array of exactly `size` bytes: [1,1,...,1] padded with spaces before the "]".
std::string array_of_size(std::size_t size) {
  // Needs a size of at least 2. Elements after the first add two bytes, so even sizes need a
  // space: 9 gives [1,1,1,1] and 10 gives [1,1,1,1 ].
  std::string text = "[";
  while (text.size() + 3 <= size) text += text.size() == 1 ? "1" : ",1";
  while (text.size() + 1 < size) text += ' ';
  text += ']';
  return text;
}

TEST(FormatCallback, PlainMessageBecomesStringLiteral) {
  EXPECT_EQ(format_message(7, "say \"hi\"\n"),
            R"(window.__OMBREL_INTERNALS__.runCallback(7, "say \"hi\"\n"))");
  // The largest 32-bit id has to be printed unsigned, and an empty message still gives a literal.
  EXPECT_EQ(format_message(4294967295u, ""),
            R"(window.__OMBREL_INTERNALS__.runCallback(4294967295, ""))");
}

TEST(FormatCallback, RawTextMustBeOneJsonValue) {
  for (std::string_view bad : {"", "{", "1 2", "undefined", "'a'", "{\"a\":1,}", "[1]]"}) {
    EXPECT_FALSE(format_raw(1, bad)) << bad;
  }
  // Accepted text is kept byte for byte, including the spaces around [1, 2].
  for (std::string_view good : {"null", "\"text\"", " [1, 2] ", "{\"a\":{\"b\":[]}}", "-0.5e3"}) {
    auto script = format_raw(3, good);
    ASSERT_THAT(script, IsOk()) << good;
    EXPECT_EQ(*script, "window.__OMBREL_INTERNALS__.runCallback(3, " + std::string(good) + ")");
  }
}

TEST(FormatCallback, LargeObjectsAndArraysUseJsonParse) {
  struct Case {
    std::string json;
    bool parse_form;
  };
  std::string long_string = "\"" + std::string(20'000, 'x') + "\"";
  // The object is 10,248 bytes long: 10,240 for the value and 8 for the key and punctuation around
  // it.
  std::string object = R"({"k":")" + std::string(10'240, 'v') + R"("})";
  const std::array<Case, 5> cases{{
      {array_of_size(10'240), false},
      {array_of_size(10'241), true},
      {object, true},
      {long_string, false},                   // strings stay inline whatever their length
      {"  " + array_of_size(10'300), false},  // only a leading "{" or "[" qualifies
  }};
  for (const auto& c : cases) {
    // True for sizes of 10,240 and above and false below, so a fixture that became too short to
    // test the threshold is caught here.
    ASSERT_EQ(c.json.size() > 10'240, c.json.size() != 10'240) << "fixture size";
    auto script = format_raw(9, c.json);
    ASSERT_THAT(script, IsOk());
    const std::string expected_arg =
        c.parse_form ? "JSON.parse('" + c.json + "')" : c.json;  // no quotes to escape here
    EXPECT_EQ(*script, "window.__OMBREL_INTERNALS__.runCallback(9, " + expected_arg + ")")
        << c.json.size();
  }
}

TEST(FormatCallback, ParseFormEscapesBackslashesQuotesAndLineBreaks) {
  // The spaces push the text over the threshold; without them it would be pasted inline and
  // nothing would be escaped.
  std::string json = "[\n\"it's\",\r\n\"a\\\\b\"," + std::string(10'300, ' ') + "0]";
  auto script = format_raw(1, json);
  ASSERT_THAT(script, IsOk());
  EXPECT_THAT(*script, StartsWith("window.__OMBREL_INTERNALS__.runCallback(1, JSON.parse('[\\n"));
  // The two backslashes of the JSON text become four, because the script engine reads the literal
  // once before JSON.parse reads the result.
  EXPECT_THAT(*script, HasSubstr(R"("it\'s",\r\n"a\\\\b")"));
}

TEST(FormatCallback, ParseFormStopsAtTheStringLengthLimit) {
  const std::string json = array_of_size(10'241);
  // The wrapper adds 14 bytes, so the form is 10,255 bytes long. A limit of 10,255 keeps the text
  // inline and 10,256 allows the form: it must be shorter than the limit.
  const std::size_t form_size = json.size() + std::string_view("JSON.parse('')").size();
  EXPECT_EQ(detail::embed_json(json, form_size), json);
  EXPECT_EQ(detail::embed_json(json, form_size + 1), "JSON.parse('" + json + "')");
}

// The escaped form must evaluate back to the same value in a real script engine.
TEST(FormatCallback, ParseFormRoundTripsThroughAScriptEngine) {
  if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node not installed";
  nlohmann::json value = nlohmann::json::array();
  // Covers characters with a meaning in one of the two readings, plus a Unicode line separator and
  // a character outside the basic plane.
  value.push_back("quote ' and \" and \\ and \\' and \u2028 and \U0001F600");
  value.push_back(nlohmann::json{{"line", "a\nb\r\nc"}, {"n", -1.5}});
  // Makes the whole array long enough for the JSON.parse form, which is asserted below.
  value.push_back(std::string(10'300, 'z'));
  const std::string pretty = value.dump(2);  // raw line breaks between tokens
  auto script = format_raw(5, pretty);
  ASSERT_THAT(script, IsOk());
  ASSERT_THAT(*script, HasSubstr("JSON.parse('"));

  const auto dir = std::filesystem::temp_directory_path() / "format_callback_test";
  std::filesystem::create_directories(dir);
  const auto js = dir / "run.js";
  const auto out = dir / "out.json";
  {
    // The inner block closes the file, and so writes it out, before node opens it.
    std::ofstream file(js);
    file << "const fs = require('fs');\n"
         << "globalThis.window = {__OMBREL_INTERNALS__: {runCallback: (id, v) =>\n"
         << "  fs.writeFileSync(process.argv[2], JSON.stringify({id, v}))}};\n"
         << *script << ";\n";
  }
  // The output path is the third entry of process.argv, after node and the script, hence index 2
  // in the script.
  ASSERT_EQ(std::system(("node " + js.string() + " " + out.string()).c_str()), 0);
  std::ifstream result(out);
  const auto got = nlohmann::json::parse(result);
  EXPECT_EQ(got["id"], 5);
  EXPECT_EQ(got["v"], value);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ombrel::ipc

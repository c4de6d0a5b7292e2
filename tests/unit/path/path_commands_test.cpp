/*
 * Calls the path plugin's commands from a test window and compares each answer as one string: `ok
 * ` or `error ` followed by JSON text, so the exact wording of failures is fixed too. The first
 * case calls from the local origin, the last from the service origin, where the call is refused.
 * Variable expansion is checked apart from these, by a direct call on the application's handle.
 * Expected paths are built from the environment and working directory of the test process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ombrel/path/path_plugin.h"
#include "ombrel/path/resolver.h"
#include "support/test_app.h"

namespace ombrel::path {
namespace {

using ombrel::testing::kLocalOrigin;
using ombrel::testing::kServiceOrigin;
using ombrel::testing::TestApp;

// Dumping through Json adds the quotes and the escapes, so `string "Home"` is expected as `string
// \"Home\"`, as in the answer it is compared with.
std::string quoted(const std::string& text) { return Json(text).dump(); }

// The commands as the product's own pages reach them: arguments read by key, results and
// failures as JSON.
TEST(PathCommands, AnswerLocalPages) {
  TestApp app;
  auto main = app.open("main");
  ASSERT_TRUE(app.handle().state<PathResolver>());
  // HOME must be set for this test: a std::string cannot be built from a null pointer.
  const std::string home = std::getenv("HOME");
  const std::string cwd = std::filesystem::current_path().string();
  // The bounds are tested before the type: 23.5 lies above 23 and gets this text, while 2.5 lies
  // between 1 and 23 and is refused as a floating point.
  const std::string range =
      "expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, "
      "21, 22, 23";
  const std::string bad_directory = "invalid args `directory` for command `resolve_directory`: ";
  const std::pair<Json, std::string> calls[] = {
      {{"resolve_directory", {{"directory", 21}}}, "ok " + quoted(home)},
      {{"resolve_directory", {{"directory", 21}, {"path", "x/y"}}}, "ok " + quoted(home + "/x/y")},
      {{"resolve_directory", {{"directory", 0}}},
       "error " + quoted(bad_directory + "invalid value: 0, " + range)},
      {{"resolve_directory", {{"directory", 24}}},
       "error " + quoted(bad_directory + "invalid value: 24, " + range)},
      // Past 32 bits, below zero or written as a fraction, a number out of range is named as
      // such, never as an integer the reader could not hold.
      {{"resolve_directory", {{"directory", -1}}},
       "error " + quoted(bad_directory + "invalid value: -1, " + range)},
      {{"resolve_directory", {{"directory", 4294967296}}},
       "error " + quoted(bad_directory + "invalid value: 4294967296, " + range)},
      {{"resolve_directory", {{"directory", 18446744073709551615u}}},
       "error " + quoted(bad_directory + "invalid value: 18446744073709551615, " + range)},
      {{"resolve_directory", {{"directory", Json::parse("1e20")}}},
       "error " + quoted(bad_directory + "invalid value: 1e+20, " + range)},
      {{"resolve_directory", {{"directory", 23.5}}},
       "error " + quoted(bad_directory + "invalid value: 23.5, " + range)},
      {{"resolve_directory", {{"directory", 2.5}}},
       "error " + quoted(bad_directory + "invalid type: floating point `2.5`, expected u32")},
      {{"resolve_directory", {{"directory", "Home"}}},
       "error " + quoted(bad_directory + "invalid type: string \"Home\", expected u32")},
      {{"resolve_directory", Json::object()},
       "error " +
           quoted(bad_directory + "command resolve_directory missing required key directory")},
      {{"resolve", {{"paths", {"a", ".."}}}}, "ok " + quoted(cwd)},
      {{"normalize", {{"path", "a/./b/../c"}}}, "ok \"a/c\""},
      {{"join", {{"paths", {"a", "/b"}}}}, "ok \"a/b\""},
      {{"join", {{"paths", "a"}}},
       "error \"invalid args `paths` for command `join`: invalid type: string \\\"a\\\", "
       "expected a sequence\""},
      {{"dirname", {{"path", "/"}}}, "error \"path does not have a parent\""},
      {{"extname", {{"path", "x.tar.gz"}}}, "ok \"gz\""},
      {{"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}}, "ok \"b\""},
      {{"basename", {{"path", "/a/b.txt"}, {"ext", nullptr}}}, "ok \"b.txt\""},
      {{"is_absolute", {{"path", "/a"}}}, "ok true"},
  };
  for (const auto& [call, expected] : calls) {
    // `call[0]` is the bare command name and `call[1]` its arguments. EXPECT rather than ASSERT
    // lets the remaining rows run after a mismatch.
    EXPECT_EQ(app.call(*main, kLocalOrigin, "plugin:path|" + call[0].get<std::string>(), call[1]),
              expected)
        << call;
  }
}

TEST(PathCommands, ExpansionUsesTheApplicationsResolver) {
  TestApp app;
  const std::string home = std::getenv("HOME");
  // The `..` is dropped, not followed: the result keeps `a` and ends in `/a/b`, not `/b`.
  EXPECT_EQ(expand_variables(app.handle(), "$HOME/a/../b"), home + "/a/b");
  // An unknown variable stays in the text as written.
  EXPECT_EQ(expand_variables(app.handle(), "$NOPE/a"), "$NOPE/a");
}

TEST(PathCommands, RefusedToTheHostedPage) {
  TestApp app;
  auto main = app.open("main");
  // The local case succeeds with this command and window label, so the refusal comes from the
  // origin.
  EXPECT_EQ(app.call(*main, kServiceOrigin, "plugin:path|join", {{"paths", {"a"}}}),
            "error \"Command plugin:path|join not allowed by ACL\"");
}

}  // namespace
}  // namespace ombrel::path

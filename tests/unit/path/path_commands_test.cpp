/*
 * Sends the path commands through a TestApp the way a page does and compares the complete reply,
 * "ok" or "error" followed by JSON. The replies depend on the process's own home and working
 * directory, so the expected texts are built from those. Further tests expand variables through
 * the application's handle and check that a page from the service origin is refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_app.h"
#include "ombrel/path/path_plugin.h"
#include "ombrel/path/resolver.h"

namespace ombrel::path {
namespace {

using ombrel::testing::TestApp;
using ombrel::testing::kLocalOrigin;
using ombrel::testing::kServiceOrigin;

// Adds the quotes and escapes of a JSON string, so a message that itself contains quotes, such as
// string "Home", matches the reply.
std::string quoted(const std::string& text) { return Json(text).dump(); }

// The commands as the product's own pages reach them: arguments read by key, results and
// failures as JSON.
TEST(PathCommands, AnswerLocalPages) {
  TestApp app;
  auto main = app.open("main");
  // Stops here if the application holds no resolver.
  ASSERT_TRUE(app.handle().state<PathResolver>());
  // HOME must be set for this process, as a std::string cannot be built from a null pointer.
  const std::string home = std::getenv("HOME");
  const std::string cwd = std::filesystem::current_path().string();
  // The rejection lists the accepted numbers, so this text must grow when a directory is added.
  const std::string range =
      "expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, "
      "21, 22, 23";
  const std::string bad_directory = "invalid args `directory` for command `resolve_directory`: ";
  // Each call is a JSON array with the command at 0 and its arguments at 1. Number 21 is the home
  // directory; 0 and 24 lie just outside the accepted range. A null "ext" counts as absent, so
  // basename keeps "b.txt".
  const std::pair<Json, std::string> calls[] = {
      {{"resolve_directory", {{"directory", 21}}}, "ok " + quoted(home)},
      {{"resolve_directory", {{"directory", 21}, {"path", "x/y"}}}, "ok " + quoted(home + "/x/y")},
      {{"resolve_directory", {{"directory", 0}}},
       "error " + quoted(bad_directory + "invalid value: 0, " + range)},
      {{"resolve_directory", {{"directory", 24}}},
       "error " + quoted(bad_directory + "invalid value: 24, " + range)},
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
    EXPECT_EQ(app.call(*main, kLocalOrigin, "plugin:path|" + call[0].get<std::string>(), call[1]),
              expected)
        << call;
  }
}

TEST(PathCommands, ExpansionUsesTheApplicationsResolver) {
  TestApp app;
  const std::string home = std::getenv("HOME");
  // The ".." is dropped and does not cancel "a", unlike in the normalize command above, which
  // turns "a/./b/../c" into "a/c".
  EXPECT_EQ(expand_variables(app.handle(), "$HOME/a/../b"), home + "/a/b");
  EXPECT_EQ(expand_variables(app.handle(), "$NOPE/a"), "$NOPE/a");
}

TEST(PathCommands, RefusedToTheHostedPage) {
  TestApp app;
  auto main = app.open("main");
  // join works on text alone and accepts these arguments from a local page, so the refusal comes
  // from the page's origin.
  EXPECT_EQ(app.call(*main, kServiceOrigin, "plugin:path|join", {{"paths", {"a"}}}),
            "error \"Command plugin:path|join not allowed by ACL\"");
}

}  // namespace
}  // namespace ombrel::path

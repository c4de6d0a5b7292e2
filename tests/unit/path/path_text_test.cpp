/*
 * Checks the path functions that work on text alone. run() selects a function by name and turns
 * its outcome into one string, so a single table can hold successes and failures of all of them.
 * The second test looks at components(), which splits a path into typed parts.
 */
#include "ombrel/path/path_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::path {
namespace {

// One operation on its arguments, as "ok <text>" or "fails: <message>".
std::string run(std::string_view op, const std::vector<std::string>& args) {
  auto outcome = [](const Result<std::string>& result) {
    // An empty success reads "ok " with its space, which keeps it apart from a failure.
    return result ? "ok " + *result : "fails: " + result.error().message;
  };
  // A final slash is kept, which is why "/" becomes "//". A leading ".." is dropped from "../a",
  // yet ".." alone stays. The invalid byte FF is replaced by the UTF-8 form of U+FFFD.
  if (op == "normalize") return outcome(normalize(args.at(0)));
  if (op == "join") return outcome(join(args));
  // A fixed base keeps relative results independent of the process. An absolute argument starts
  // over, so "a", "/b", "c" give "/b/c", whereas join merely appends: "a", "/b" give "a/b".
  if (op == "resolve") return outcome(resolve("/work/dir", args));
  if (op == "dirname") return outcome(dirname(args.at(0)));
  // The text after the last dot counts: "x." has an empty extension, while ".profile" has none
  // because its one dot comes first.
  if (op == "extname") return outcome(extname(args.at(0)));
  // The suffix is plain text, not an extension: removing "txt" from "b.txt" leaves "b.", and a
  // suffix equal to the name leaves nothing.
  if (op == "basename") {
    return outcome(basename(
        args.at(0), args.size() > 1 ? std::optional<std::string_view>(args[1]) : std::nullopt));
  }
  if (op == "is_absolute") return is_absolute(args.at(0)) ? "ok true" : "ok false";
  // No row expects this text, so a misspelt operation fails.
  return "unknown op";
}

TEST(PathText, Operations) {
  struct Case {
    std::string op;
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {"normalize", {"a/./b/../c"}, "ok a/c"},
      {"normalize", {"../a"}, "ok a"},
      {"normalize", {"a/b/"}, "ok a/b/"},
      {"normalize", {"/"}, "ok //"},
      {"normalize", {""}, "ok "},
      {"normalize", {"."}, "ok ."},
      {"normalize", {".."}, "ok .."},
      // Relative texts that cancel out stay relative instead of turning into the root.
      {"normalize", {"./"}, "ok ./"},
      {"normalize", {"a/../"}, "ok ./"},
      {"normalize", {"/a//b/../../.."}, "ok /"},
      {"normalize", {"a\\/b"}, "ok a\\b"},
      {"normalize", {"a/\xFF"}, "ok a/\xEF\xBF\xBD"},
      {"join", {"a", "b"}, "ok a/b"},
      {"join", {"a", "/b"}, "ok a/b"},
      {"join", {"a/", "", "b/"}, "ok a/b"},
      {"join", {}, "ok ."},
      {"join", {"..", "a"}, "ok a"},
      {"join", {"/", "a", ".."}, "ok /"},
      {"join", {"a", ".."}, "ok ."},
      {"resolve", {"a", "/b", "c"}, "ok /b/c"},
      {"resolve", {".."}, "ok /work"},
      {"resolve", {}, "ok /work/dir"},
      {"resolve", {"/..", "./x/", "y/."}, "ok /x/y"},
      {"dirname", {"a"}, "ok "},
      {"dirname", {"/a"}, "ok /"},
      {"dirname", {"/a/b/"}, "ok /a"},
      {"dirname", {"a/./b"}, "ok a"},
      {"dirname", {"./a"}, "ok ."},
      {"dirname", {"/"}, "fails: path does not have a parent"},
      {"dirname", {""}, "fails: path does not have a parent"},
      {"extname", {"x.tar.gz"}, "ok gz"},
      {"extname", {"/a/b.txt/"}, "ok txt"},
      {"extname", {".profile"}, "fails: path does not have an extension"},
      {"extname", {"x"}, "fails: path does not have an extension"},
      {"extname", {"a/.."}, "fails: path does not have an extension"},
      {"extname", {"x."}, "ok "},
      {"extname", {"..x"}, "ok x"},
      {"basename", {"/a/b.txt", ".txt"}, "ok b"},
      {"basename", {"/a/b.txt", "txt"}, "ok b."},
      {"basename", {"/a/b.txt", ".md"}, "ok b.txt"},
      {"basename", {"/a/b.txt"}, "ok b.txt"},
      {"basename", {"b.txt", "b.txt"}, "ok "},
      {"basename", {"/"}, "fails: path does not have a basename"},
      {"basename", {"."}, "fails: path does not have a basename"},
      {"is_absolute", {"/a"}, "ok true"},
      {"is_absolute", {"a/b"}, "ok false"},
      {"is_absolute", {""}, "ok false"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Quotes make an empty argument visible in the failure message.
    for (const auto& arg : c.args) shown += " \"" + arg + "\"";
    EXPECT_EQ(run(c.op, c.args), c.expected) << c.op << shown;
  }
}

TEST(PathText, Components) {
  using Kind = Component::Kind;
  // A leading "." is kept, while later ones and repeated slashes vanish. The ".." stays a part of
  // its own and does not cancel "a".
  const std::vector<Component> expected{{Kind::CurDir, ".", 0},
                                        {Kind::Normal, "a", 0},
                                        {Kind::ParentDir, "..", 0},
                                        {Kind::Normal, "b", 0}};
  EXPECT_EQ(components("./a//./../b/."), expected);
  EXPECT_EQ(components("/./a").front().kind, Kind::Root);
  // After the root even the first "." is dropped, leaving the root and "a".
  EXPECT_EQ(components("/./a").size(), 2u);
  EXPECT_TRUE(components("").empty());
}

}  // namespace
}  // namespace ombrel::path

/*
 * Checks how shell scope entries decode from JSON, how a scope turns a command name and the
 * caller's arguments into a program to run, and how sidecar names and paths are resolved. Scope
 * entries go through the real decoder in `entry`, so a decoding change can also show up in the
 * argument tests. `outcome` flattens success and failure into one string, which lets both share a
 * table column. Apart from the death test, error texts are compared in full, so rewording one
 * means changing it here too.
 */
#include "plugins/shell/shell_scope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "support/matchers.h"

namespace ombrel::shell {
namespace {

using Json = nlohmann::json;

// Uses EXPECT rather than ASSERT, which cannot be used in a function that returns a value. A
// failed decode is reported and a default entry takes its place, so the test carries on.
std::shared_ptr<const ScopeAllowedCommand> entry(const Json& value) {
  auto decoded = ScopeAllowedCommand::from_json(value);
  EXPECT_THAT(decoded, IsOk()) << value;
  return std::make_shared<const ScopeAllowedCommand>(decoded ? *decoded : ScopeAllowedCommand{});
}

// Marks the list form of the arguments. The tables also use `{}` for no arguments and a bare
// string for a single one, and the scope treats the three differently.
ExecuteArgs list(std::vector<std::string> values) { return {std::move(values)}; }

// What prepare gives: the program and its arguments joined by spaces, or the error text.
std::string outcome(const Result<Command>& command) {
  if (!command) return command.error().message;
  std::string out = command->program;
  // Argument borders are lost here: the single string "one two" gives "/bin/echo one two", just as
  // two arguments would.
  for (const auto& arg : command->args) out += " " + arg;
  return out;
}

TEST(ShellScopeEntry, DecodingFailures) {
  // A `sidecar` of false counts as absent, so `cmd` is still required. A wrong type for `args`
  // itself names ShellAllowedArgs, while a wrong element inside the array names ShellAllowedArg.
  const std::pair<Json, std::string> cases[] = {
      {{{"cmd", "ls"}}, "missing field `name`"},
      {{{"name", "x"}}, "The shell scope `command` value is required."},
      {{{"name", "x"}, {"sidecar", false}}, "The shell scope `command` value is required."},
      {{{"name", "x"}, {"cmd", "ls"}, {"args", "-l"}},
       "data did not match any variant of untagged enum ShellAllowedArgs"},
      {{{"name", "x"}, {"cmd", "ls"}, {"args", Json::array({1})}},
       "data did not match any variant of untagged enum ShellAllowedArg"},
      {{{"name", "x"}, {"cmd", "ls"}, {"args", Json::array({{{"raw", true}}})}},
       "data did not match any variant of untagged enum ShellAllowedArg"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_THAT(ScopeAllowedCommand::from_json(value), FailsWith(text)) << value;
  }
  // A true `sidecar` lifts the need for `cmd`.
  auto sidecar = ScopeAllowedCommand::from_json({{"name", "helper"}, {"sidecar", true}});
  ASSERT_THAT(sidecar, IsOk());
  EXPECT_TRUE(sidecar->sidecar);
}

TEST(ShellScopeEntry, ValidatorsAreAnchoredUnlessRaw) {
  auto anchored = compile_validator(R"(\w+)", false);
  // The group keeps an alternation whole: `^a|b$` would accept "xb" because it ends in b, while
  // `^(?:a|b)$` refuses it.
  EXPECT_EQ(anchored->pattern(), R"(^(?:\w+)$)");
  auto raw = compile_validator(R"(\w+)", true);
  EXPECT_EQ(raw->pattern(), R"(\w+)");
  // A bad pattern ends the process instead of returning an error. The message quotes the pattern
  // after anchoring, hence the escaped anchors and group here.
  EXPECT_DEATH(compile_validator("([", false), "invalid regex \\^\\(\\?:\\(\\[\\)\\$: ");
}

TEST(ShellScope, ArgumentsByTheEntryRules) {
  // "lister" appears twice to show that the first entry with a name wins; "never-reached" would
  // otherwise turn up as the program.
  const ShellScope scope({
      entry({{"name", "lister"},
             {"cmd", "ls"},
             {"args", Json::array({"-l", {{"validator", R"(\w+)"}}})}}),
      entry({{"name", "any"}, {"cmd", "/bin/echo"}, {"args", true}}),
      entry({{"name", "none"}, {"cmd", "date"}}),
      entry({{"name", "fixed"}, {"cmd", "uname"}, {"args", Json::array({"-a"})}}),
      entry({{"name", "loose"}, {"cmd", "grep"}, {"args", Json::array({{{"validator", "a|b"}}})}}),
      entry({{"name", "helper"}, {"sidecar", true}, {"args", true}}),
      entry({{"name", "lister"}, {"cmd", "never-reached"}, {"args", true}}),
  });
  // Positions count from zero and include fixed arguments: "-l" is 0 and the validator is 1.
  const std::string kRefused = "Scoped command argument at position 1 was found, but failed regex "
                               R"(validation ^(?:\w+)$)";
  struct Case {
    std::string name;
    ExecuteArgs args;
    std::string expected;
  };
  // A fixed position still uses up one caller value: for "lister", "-a" is replaced by "-l" and
  // "docs" is matched at index 1. An entry without `args` drops a list or an empty string but
  // refuses a non-empty string.
  const Case cases[] = {
      // The page's value at a fixed position is not used; values past the last rule are dropped.
      {"lister", list({"-a", "docs", "extra"}), "ls -l docs"},
      {"lister", list({"-a", "docs/.."}), kRefused},
      {"lister", list({"-a", ""}), kRefused},
      {"lister", list({"-a"}),
       R"(Scoped command argument at position 1 must match regex validation ^(?:\w+)$ but it was not found)"},
      {"lister", {}, "Scoped command lister received arguments in an unexpected format"},
      {"lister", {std::string("docs")},
       "Scoped command lister received arguments in an unexpected format"},
      {"any", {}, "/bin/echo"},
      {"any", {std::string("one two")}, "/bin/echo one two"},
      {"any", list({"a", "b"}), "/bin/echo a b"},
      {"none", list({}), "date"},
      {"none", {std::string("")}, "date"},
      {"none", list({"x"}), "date"},
      {"none", {std::string("x")}, "Scoped command none received arguments in an unexpected format"},
      {"fixed", {}, "uname -a"},
      {"fixed", list({}), "uname -a"},
      // An alternation stays inside the anchors.
      {"loose", list({"xb"}),
       "Scoped command argument at position 0 was found, but failed regex validation ^(?:a|b)$"},
      {"loose", list({"b"}), "grep b"},
      {"Lister", list({}), "Scoped command Lister not found"},
      {"helper", list({}), "The scoped command was called with the improper sidecar flag set"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(scope.prepare(c.name, c.args)), c.expected) << c.name;
  }
  // The sidecar flag is checked in both directions; the table's last row covers a sidecar asked
  // for as a plain command.
  EXPECT_EQ(outcome(scope.prepare_sidecar("lister", "bin/lister", list({}))),
            "The scoped command was called with the improper sidecar flag set");
  auto sidecar = scope.prepare_sidecar("helper", "binaries/helper", list({"-v"}));
  ASSERT_THAT(sidecar, IsOk());
  // Just the file name is compared, which leaves the directory open and shows that "binaries/" is
  // not part of the name.
  EXPECT_EQ(std::filesystem::path(sidecar->program).filename(), "helper");
  EXPECT_EQ(sidecar->args, std::vector<std::string>{"-v"});
}

TEST(Sidecars, NameMatchingAndPath) {
  const std::optional<std::vector<std::string>> configured =
      std::vector<std::string>{"binaries/tool", "helper", "helper"};
  const std::string kNotConfigured =
      "sidecar not configured under `ombrel.conf.json > bundle > externalBin`: ";
  // A trailing ".exe" is ignored in matching, but case and directory count, so "tool" does not
  // find "binaries/tool". Errors quote the name as it was given, and the repeated "helper" entry
  // does no harm.
  const std::pair<std::string, std::string> cases[] = {
      {"helper", "helper"},
      {"helper.exe", "helper"},
      {"binaries/tool", "binaries/tool"},
      {"tool", kNotConfigured + "tool"},
      {"Helper", kNotConfigured + "Helper"},
      {".exe", kNotConfigured + ".exe"},
  };
  for (const auto& [name, expected] : cases) {
    auto matched = match_sidecar(configured, name);
    EXPECT_EQ(matched ? *matched : matched.error().message, expected) << name;
  }
  // Having no list at all gives the same error as a name missing from the list.
  EXPECT_THAT(match_sidecar(std::nullopt, "helper"), FailsWith(kNotConfigured + "helper"));

  // A sidecar sits beside the executable, except that a `deps` directory is stepped out of first.
  const std::pair<std::string, std::string> paths[] = {
      {"/opt/app/varnek", "/opt/app/helper"},
      {"/opt/app/deps/varnek", "/opt/app/helper"},
  };
  for (const auto& [executable, expected] : paths) {
    EXPECT_EQ(relative_command_path(executable, "helper").value_or(""), expected) << executable;
  }
  EXPECT_EQ(relative_command_path("/opt/app/varnek", "helper.exe").value_or(""), "/opt/app/helper");
  EXPECT_THAT(relative_command_path("varnek", "helper"),
              FailsWith("current executable path has no parent"));
}

}  // namespace
}  // namespace ombrel::shell

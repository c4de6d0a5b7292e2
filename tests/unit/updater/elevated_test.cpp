#include "plugins/updater/elevated.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/disturbed_signals.h"
#include "updater_test_support.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;
using varnek_test::read_text;
using varnek_test::TempDir;
using varnek_test::write_text;

TEST(ElevatedApplescript, QuotesForTheShellThenForAppleScript) {
  struct Case {
    const char* install;
    const char* staging;
    const char* script;
  };
  for (
      const auto& item : std::vector<Case>{
          {"/Applications/Varnek.app", "/tmp/ombrel_updated_appAbC123",
           R"(do shell script "rm -rf '/Applications/Varnek.app' && mv -f '/tmp/ombrel_updated_appAbC123' '/Applications/Varnek.app'" with administrator privileges)"},
          {"/Applications/My Varnek.app", "/tmp/s",
           R"(do shell script "rm -rf '/Applications/My Varnek.app' && mv -f '/tmp/s' '/Applications/My Varnek.app'" with administrator privileges)"},
          {"/Applications/Bob's.app", "/tmp/s",
           R"(do shell script "rm -rf '/Applications/Bob'\\''s.app' && mv -f '/tmp/s' '/Applications/Bob'\\''s.app'" with administrator privileges)"},
          {R"(/Applications/"Q"\.app)", "/tmp/s",
           R"(do shell script "rm -rf '/Applications/\"Q\"\\.app' && mv -f '/tmp/s' '/Applications/\"Q\"\\.app'" with administrator privileges)"},
      }) {
    SCOPED_TRACE(item.install);
    EXPECT_EQ(elevated_applescript(item.install, item.staging), item.script);
  }
}

TEST(PkexecMove, RunsOneShellCommandThroughPkexec) {
  auto argv = pkexec_argv("/opt/My App", "/opt/ombrel_updated_appX");
  EXPECT_THAT(argv, testing::ElementsAre("pkexec", "/bin/sh", "-c",
                                         "rm -rf '/opt/My App' && mv -f "
                                         "'/opt/ombrel_updated_appX' '/opt/My App'"));
}

// The command pkexec would run, run here without it: every character of the paths must reach
// the file system literally, and nothing in them may run.
TEST(PkexecMove, PassesHostilePathsLiterally) {
  for (std::string name :
       {"plain", "with space", "it's", "say \"hi\"", "$(touch pwned1)", "`touch pwned2`",
        "back\\slash", "semi;touch pwned3", "new\nline", "-rf", "*"}) {
    SCOPED_TRACE(name);
    TempDir temp;
    fs::path location = temp.path() / name / (name + ".app");
    fs::path staging = temp.path() / ("staging " + name);
    write_text(location / "old", "old");
    write_text(staging / "new", "new");
    auto argv = pkexec_argv(location.string(), staging.string());
    ASSERT_EQ(argv.size(), 4u);
    std::vector<std::string> without_pkexec(argv.begin() + 1, argv.end());
    ASSERT_TRUE(run_and_wait(without_pkexec));
    EXPECT_EQ(read_text(location / "new"), "new");
    EXPECT_FALSE(fs::exists(location / "old"));
    EXPECT_FALSE(fs::exists(staging));
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(temp.path())) left.push_back(entry.path());
    EXPECT_THAT(left, testing::ElementsAre(temp.path() / name));
    for (const char* pwned : {"pwned1", "pwned2", "pwned3"}) EXPECT_FALSE(fs::exists(pwned));
  }
}

TEST(RunAndWait, ReportsTheExitStatus) {
  EXPECT_TRUE(run_and_wait({"true"}));
  EXPECT_FALSE(run_and_wait({"false"}));
  EXPECT_FALSE(run_and_wait({"/nonexistent/program"}));
  EXPECT_FALSE(run_and_wait({}));
}

TEST(RunAndWait, SaysHowTheCommandEnded) {
  struct Case {
    std::vector<std::string> argv;
    const char* error;
  };
  for (const auto& [argv, error] : std::vector<Case>{
           {{"false"}, "exited with status 1"},
           {{"sh", "-c", "exit 7"}, "exited with status 7"},
           {{"sh", "-c", "kill -TERM $$"}, "ended by signal 15"},
           {{"/nonexistent/program"}, "No such file or directory"},
       }) {
    SCOPED_TRACE(argv.back());
    auto result = run_and_wait(argv);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, error);
  }
}

// The elevated move runs with the installer's thread state; the command must not inherit it.
TEST(RunAndWait, TheCommandStartsWithDefaultSignals) {
  TempDir temp;
  const auto report = temp.path() / "signals";
  varnek_test::DisturbedSignals disturbed;
  ASSERT_TRUE(run_and_wait({"/bin/sh", "-c", varnek_test::kReportSignalsScript, report.string()}));
  EXPECT_TRUE(varnek_test::standard_signals_default(read_text(report))) << read_text(report);
}

}  // namespace
}  // namespace ombrel::updater

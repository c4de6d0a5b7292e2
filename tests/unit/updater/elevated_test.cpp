/*
 * Checks how the privileged install step is worded and what it does on disk. The builders return a
 * shell command wrapped for AppleScript or for pkexec. The tests either read the wrapped text back
 * or run the argument vector with its leading pkexec dropped, so that no authorisation prompt is
 * involved. Everything that is run goes through run_and_wait, whose own results, error texts and
 * signal handling are tested at the end. The ownership test needs root and skips itself without
 * it.
 */
#include "plugins/updater/elevated.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "support/disturbed_signals.h"
#include "updater_test_support.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;
using varnek_test::read_text;
using varnek_test::TempDir;
using varnek_test::write_text;

// The AppleScript string literal read back: every character of the shell command survives.
TEST(ElevatedApplescript, QuotesTheShellCommandAsAnAppleScriptString) {
  // The paths cover a plain name, a space, a single quote, which matters to the shell, and a
  // double quote with a backslash, which matter to the shell and to AppleScript alike.
  for (const char* install :
       {"/Applications/Varnek.app", "/Applications/My Varnek.app", "/Applications/Bob's.app",
        R"(/Applications/"Q"\.app)"}) {
    SCOPED_TRACE(install);
    const std::string script = elevated_applescript(install, "/tmp/ombrel_updated_appAbC123");
    const std::string head = "do shell script \"";
    const std::string tail = "\" with administrator privileges";
    ASSERT_TRUE(script.starts_with(head) && script.ends_with(tail)) << script;
    std::string literal = script.substr(head.size(), script.size() - head.size() - tail.size());
    std::string read;
    // Undoes one level of AppleScript escaping: a backslash is dropped and the character after it
    // is taken as it stands, so an escaped quote reads back as a quote and a doubled backslash as
    // one.
    for (std::size_t i = 0; i < literal.size(); ++i) {
      if (literal[i] == '"') FAIL() << "an unescaped quote ends the string early: " << script;
      if (literal[i] == '\\') ++i;
      read += literal[i];
    }
    EXPECT_EQ(read, elevated_shell_command(install, "/tmp/ombrel_updated_appAbC123"));
  }
}

// The whole command must stay one argument after -c. Split into several, the shell would run only
// the first and take the rest as positional parameters.
TEST(PkexecMove, RunsOneShellCommandThroughPkexec) {
  auto argv = pkexec_argv("/opt/My App", "/opt/ombrel_updated_appX");
  ASSERT_EQ(argv.size(), 4u);
  EXPECT_THAT(argv, testing::ElementsAre("pkexec", "/bin/sh", "-c",
                                         elevated_shell_command("/opt/My App",
                                                                "/opt/ombrel_updated_appX")));
}

// Directory iteration has no defined order, so the paths are sorted before they are returned.
std::vector<fs::path> entries_of(const fs::path& directory) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(directory)) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The command pkexec would run, run here without it: every character of the paths must reach
// the file system literally, and nothing in them may run.
TEST(PkexecMove, PassesHostilePathsLiterally) {
  for (std::string name :
       {"plain", "with space", "it's", "say \"hi\"", "$(touch pwned1)", "`touch pwned2`",
        "back\\slash", "semi;touch pwned3", "new\nline", "-rf", "*"}) {
    SCOPED_TRACE(name);
    TempDir temp;
    // The awkward name appears in the install path twice and in the staging path once, so both
    // arguments of the command are put to the test.
    fs::path location = temp.path() / name / (name + ".app");
    fs::path staging = temp.path() / ("staging " + name);
    // The two trees hold files of different names. A copy merged over the installed bundle would
    // leave "old" behind and be noticed below.
    write_text(location / "old", "old");
    write_text(staging / "new", "new");
    auto argv = pkexec_argv(location.string(), staging.string());
    ASSERT_EQ(argv.size(), 4u);
    // Drops element 0, "pkexec", and keeps /bin/sh, -c and the command, which can be started
    // directly.
    std::vector<std::string> without_pkexec(argv.begin() + 1, argv.end());
    ASSERT_TRUE(run_and_wait(without_pkexec));
    EXPECT_EQ(read_text(location / "new"), "new");
    EXPECT_FALSE(fs::exists(location / "old"));
    // The staged tree is copied, not moved: the install removes it as the user who made it.
    EXPECT_THAT(entries_of(temp.path()), testing::UnorderedElementsAre(temp.path() / name, staging));
    // The bundle must be alone in its directory: no half-made copy and no old bundle under another
    // name may stay beside it.
    EXPECT_THAT(entries_of(temp.path() / name), testing::ElementsAre(location));
    // The touch commands name relative files, so the check looks in the test's own working
    // directory.
    for (const char* pwned : {"pwned1", "pwned2", "pwned3"}) EXPECT_FALSE(fs::exists(pwned));
  }
}

// What a user staged, with group- and world-writable modes and a set-user-id bit, arrives as
// root's and writable by root alone; a link is copied as a link, and what it names is untouched.
TEST(PkexecMove, TheInstalledTreeIsRootsAndClosedToOthers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, as the elevated command has";
  TempDir temp;
  fs::path location = temp.path() / "Varnek.app";
  fs::path staging = temp.path() / "staging";
  fs::path outside = temp.path() / "outside";
  write_text(location / "old", "old");
  write_text(staging / "Contents/MacOS/varnek", "new");
  write_text(outside, "theirs");
  fs::create_symlink(outside, staging / "Contents/link");
  // The test needs an owner other than root here, so that a copy which kept the staged owner would
  // show.
  const uid_t user = 65534;
  // chmod sets the modes exactly, whereas modes given at creation are narrowed by the umask.
  for (const auto& path : {staging, staging / "Contents", staging / "Contents/MacOS"}) {
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
  }
  ASSERT_EQ(chmod((staging / "Contents/MacOS/varnek").c_str(), 04777), 0);
  // The iterator does not yield the directory it starts from, so staging itself is given away
  // separately below. lchown changes the link and not the file it points to.
  for (const auto& entry : fs::recursive_directory_iterator(staging)) {
    ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0);
  }
  ASSERT_EQ(lchown(staging.c_str(), user, user), 0);
  ASSERT_EQ(lchown(outside.c_str(), user, user), 0);

  auto argv = pkexec_argv(location.string(), staging.string());
  ASSERT_TRUE(run_and_wait(std::vector<std::string>(argv.begin() + 1, argv.end())));

  EXPECT_EQ(read_text(location / "Contents/MacOS/varnek"), "new");
  std::vector<fs::path> tree = {location};
  for (const auto& entry : fs::recursive_directory_iterator(location)) tree.push_back(entry);
  // The five are the bundle, Contents, MacOS, varnek and link. A surviving "old" would make six.
  ASSERT_EQ(tree.size(), 5u);
  for (const auto& path : tree) {
    SCOPED_TRACE(path.string());
    struct stat info {};
    // lstat looks at the link itself; stat would report on the outside file, which must keep its
    // owner.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 0u);
    // Linux reports mode 0777 for symbolic links, so the write-bit check would fail on them
    // without meaning anything.
    if (!S_ISLNK(info.st_mode)) {
      // The mask takes in the set-id and sticky bits and the write bits of group and others: 0755
      // gives 0 and passes, 0777 gives 022 and fails.
      EXPECT_EQ(info.st_mode & 07022, 0u) << std::oct << info.st_mode;
    }
  }
  EXPECT_EQ(fs::read_symlink(location / "Contents/link"), outside);
  struct stat theirs {};
  ASSERT_EQ(stat(outside.c_str(), &theirs), 0);
  EXPECT_EQ(theirs.st_uid, user) << "the link's target is not the bundle's";
  EXPECT_THAT(entries_of(temp.path()), testing::UnorderedElementsAre(outside, staging, location));
}

// Only exit status 0 counts as success. A program that cannot be started and an empty argument
// vector both come back as failures.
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
  // The message tells three endings apart: an exit status, a signal, and a command that never
  // started. In the third case $$ is the shell's own process id, so the shell ends itself with
  // SIGTERM, number 15.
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
  // After -c and the script, sh takes the next argument as $0, which is how the script receives
  // the path to report to.
  ASSERT_TRUE(run_and_wait({"/bin/sh", "-c", varnek_test::kReportSignalsScript, report.string()}));
  EXPECT_TRUE(varnek_test::standard_signals_default(read_text(report))) << read_text(report);
}

}  // namespace
}  // namespace ombrel::updater

/*
 * Checks how a restart chooses and starts its program. relaunch_target() turns the running
 * executable's path into the one to start, start_relaunched() starts a program with the old
 * arguments and returns its pid or an error, and current_executable() finds the running program.
 * The start tests use /bin/sh as the new instance and have it write what it received to a file,
 * which the test reads back.
 */
#include "ombrel/process/restart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/wait.h>

#include "support/disturbed_signals.h"
#include "support/temp_dir.h"

namespace ombrel::process {
namespace {

namespace fs = std::filesystem;
using varnek_test::read_text;
using varnek_test::TempDir;
using varnek_test::write_text;

std::string plist_with(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>)" +
         body + "</dict></plist>\n";
}

TEST(RelaunchTarget, FollowsTheBundlesInfoPlist) {
  struct Case {
    const char* name;
    std::optional<std::string> plist;
    const char* expected;  // relative to MacOS/
  };
  // Only a string under CFBundleExecutable changes the target; the other cases keep the file name
  // passed in.
  for (const auto& item : std::vector<Case>{
           {"renamed executable",
            plist_with("<key>CFBundleExecutable</key><string>varnek-next</string>"), "varnek-next"},
           {"no plist", std::nullopt, "varnek"},
           {"no such key", plist_with("<key>CFBundleName</key><string>Varnek</string>"), "varnek"},
           {"not a string", plist_with("<key>CFBundleExecutable</key><integer>3</integer>"),
            "varnek"},
           {"not a plist", "garbage", "varnek"},
       }) {
    SCOPED_TRACE(item.name);
    TempDir temp;
    fs::path macos = temp.path() / "Varnek.app/Contents/MacOS";
    // varnek-next is never created, so the target follows the plist even when no such file exists.
    write_text(macos / "varnek", "");
    if (item.plist) write_text(temp.path() / "Varnek.app/Contents/Info.plist", *item.plist);
    EXPECT_EQ(relaunch_target(macos / "varnek"), macos / item.expected);
  }
  TempDir temp;
  // Outside a Contents/MacOS folder, an Info.plist beside the program has no say.
  write_text(temp.path() / "Info.plist",
             plist_with("<key>CFBundleExecutable</key><string>other</string>"));
  EXPECT_EQ(relaunch_target(temp.path() / "varnek"), temp.path() / "varnek");
}

TEST(StartRelaunched, PassesTheArgumentsAfterTheProgramName) {
  TempDir temp;
  fs::path out = temp.path() / "out";
  // Had the first argument not been dropped, sh would try to run /old/path/varnek as a script.
  auto started = start_relaunched(
      "/bin/sh",
      {"/old/path/varnek", "-c", "printf '%s|' \"$0\" \"$1\" > \"$0\"", out.string(), "two"});
  ASSERT_TRUE(started) << started.error().message;
  // The start does not wait for the program to finish, so the file is polled for up to 200 times
  // 10 ms, about two seconds.
  for (int i = 0; i < 200 && read_text(out).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After sh -c and its script, the next word becomes $0 and the one after it $1. printf repeats
  // its format for both, giving the path, a bar, "two" and a bar.
  EXPECT_EQ(read_text(out), out.string() + "|two|");
  EXPECT_FALSE(start_relaunched(temp.path() / "missing", {"x"}));
}

// A restart may come from any thread of the old instance; the new one starts clean.
TEST(StartRelaunched, TheNewInstanceStartsWithDefaultSignals) {
  TempDir temp;
  const auto report = temp.path() / "signals";
  // Must exist before the start: blocked and ignored signals survive exec, so the child would
  // inherit them unless they are reset.
  varnek_test::DisturbedSignals disturbed;
  auto started = start_relaunched(
      "/bin/sh", {"varnek", "-c", varnek_test::kReportSignalsScript, report.string()});
  ASSERT_TRUE(started) << started.error().message;
  int status = 0;
  // Once the child has been waited for, its report is complete and needs no polling.
  ASSERT_EQ(waitpid(*started, &status, 0), *started);
  EXPECT_TRUE(varnek_test::standard_signals_default(read_text(report))) << read_text(report);
}

TEST(CurrentExecutable, IsTheTestProgram) {
  auto executable = current_executable();
  ASSERT_TRUE(executable);
  EXPECT_EQ(executable->filename(), "ombrel_tests");
}

}  // namespace
}  // namespace ombrel::process

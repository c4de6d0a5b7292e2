/*
 * Checks what opening a URL really starts. OpenScope::open() runs against openers that record how
 * they were called, and the tests read back the arguments, descriptors, pid and session from those
 * records. The last test calls spawn_in_new_session() directly to see how a failed start is
 * reported.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "plugins/shell/detached.h"
#include "plugins/shell/open_scope.h"
#include "shell/recording_openers.h"
#include "support/matchers.h"

namespace ombrel::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RecordingOpeners;

TEST_F(RecordingOpeners, OpensDetachedWithTheDefaultOpener) {
  auto scope = OpenScope::from_config(nullptr);
  ASSERT_THAT(scope, IsOk());
  ASSERT_THAT(scope->open("https://example.com/a?b=c d", std::nullopt), IsOk());

  const auto lines = record("xdg-open");
  ASSERT_FALSE(lines.empty()) << "opener did not run";
  // The space in the URL must not split it: the whole text arrives as a single argument.
  EXPECT_EQ(lines[0], "arg=https://example.com/a?b=c d");
  EXPECT_EQ(value(lines, "arg"), "https://example.com/a?b=c d");
  for (const char* fd : {"fd0", "fd1", "fd2"}) EXPECT_EQ(value(lines, fd), "/dev/null") << fd;
  const std::string pid = value(lines, "pid");
  // A session leader's session id equals its own pid. The check after it makes sure that the
  // opener did not stay in the test's session.
  EXPECT_EQ(value(lines, "sid"), pid) << "not a session leader";
  EXPECT_NE(std::to_string(getsid(0)), pid);
  EXPECT_TRUE(reaped(pid)) << "child left as a zombie";
}

TEST_F(RecordingOpeners, OpensWithANamedProgram) {
  auto scope = OpenScope::from_config(nullptr);
  ASSERT_THAT(scope, IsOk());
  ASSERT_THAT(scope->open("https://example.com", Program::Firefox), IsOk());
  const auto lines = record("firefox");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "arg=https://example.com");
  // The opener is a child of this process, so it stays a zombie after it ends until someone waits
  // for it.
  EXPECT_TRUE(reaped(value(lines, "pid")));
}

TEST_F(RecordingOpeners, AnotherPlatformsProgramStartsThisPlatformsOpener) {
  auto scope = OpenScope::from_config(nullptr);
  ASSERT_THAT(scope, IsOk());
  ASSERT_THAT(scope->open("https://example.com/o", Program::Open), IsOk());
  const auto lines = record("xdg-open");
  ASSERT_FALSE(lines.empty()) << "the platform's opener did not run";
  EXPECT_EQ(lines[0], "arg=https://example.com/o");
  EXPECT_TRUE(reaped(value(lines, "pid")));
  EXPECT_FALSE(fs::exists(m_dir / "open")) << "the program named open on PATH ran";
}

TEST_F(RecordingOpeners, RefusedPathStartsNothing) {
  auto scope = OpenScope::from_config(nullptr);
  ASSERT_THAT(scope, IsOk());
  EXPECT_FALSE(scope->open("file:///etc/passwd", std::nullopt));
  // Openers run detached, so one started by mistake needs a moment to leave its record. Without
  // the pause the check could pass too early.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(m_dir / "xdg-open"));
}

TEST(SpawnInNewSession, StartFailureCarriesTheSystemText) {
  // The two failures differ: the first path does not exist, while /dev/null exists but cannot be
  // executed. In both cases the system's reason must reach the caller.
  EXPECT_THAT(spawn_in_new_session({"/nonexistent/opener", "x"}),
              FailsWith("No such file or directory"));
  EXPECT_THAT(spawn_in_new_session({"/dev/null"}), FailsWith("Permission denied"));
  // An empty list names no program, so it is refused as well.
  EXPECT_FALSE(spawn_in_new_session({}));
}

}  // namespace
}  // namespace ombrel::shell

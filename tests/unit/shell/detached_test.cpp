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
#include "plugins/shell/scope.h"
#include "support/matchers.h"

namespace ombrel::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Puts recording stand-ins for the openers first on PATH. Each writes its arguments, the
// targets of its standard streams, its pid and its session id to $RECORD_DIR/<name>.
class RecordingOpeners : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("shell_open_" + std::to_string(getpid()));
    fs::create_directories(m_dir / "bin");
    for (const char* name : {"xdg-open", "firefox"}) {
      const fs::path script = m_dir / "bin" / name;
      std::ofstream(script)
          << "#!/bin/sh\n"
          << "out=\"$RECORD_DIR/" << name << "\"\n"
          << "fds=$(for fd in 0 1 2; do echo \"fd$fd=$(readlink /proc/$$/fd/$fd)\"; "
             "done)\n"
          << "{ for a in \"$@\"; do echo \"arg=$a\"; done\n"
          << "  echo \"$fds\"\n"
          << "  echo \"pid=$$\"\n"
          << "  echo \"sid=$(cut -d' ' -f6 /proc/$$/stat)\"\n"
          << "} > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";
      fs::permissions(script, fs::perms::owner_all);
    }
    m_old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", ((m_dir / "bin").string() + ":" + m_old_path).c_str(), 1);
    setenv("RECORD_DIR", m_dir.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", m_old_path.c_str(), 1);
    unsetenv("RECORD_DIR");
    fs::remove_all(m_dir);
  }

  // The record of `name`, once written (empty after five seconds).
  std::vector<std::string> record(const std::string& name) {
    for (int i = 0; i < 500 && !fs::exists(m_dir / name); ++i) std::this_thread::sleep_for(10ms);
    std::vector<std::string> lines;
    std::ifstream in(m_dir / name);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::string value(const std::vector<std::string>& lines, const std::string& key) {
    for (const auto& line : lines)
      if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
  }

  // True once the process is gone from the process table (exited and reaped).
  static bool reaped(const std::string& pid) {
    for (int i = 0; i < 500; ++i) {
      if (!fs::exists("/proc/" + pid)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  fs::path m_dir;
  std::string m_old_path;
};

TEST_F(RecordingOpeners, OpensDetachedWithTheDefaultOpener) {
  auto scope = OpenScope::from_config(nullptr);
  ASSERT_THAT(scope, IsOk());
  ASSERT_THAT(scope->open("https://example.com/a?b=c d", std::nullopt), IsOk());

  const auto lines = record("xdg-open");
  ASSERT_FALSE(lines.empty()) << "opener did not run";
  EXPECT_EQ(lines[0], "arg=https://example.com/a?b=c d");
  EXPECT_EQ(value(lines, "arg"), "https://example.com/a?b=c d");
  for (const char* fd : {"fd0", "fd1", "fd2"}) EXPECT_EQ(value(lines, fd), "/dev/null") << fd;
  const std::string pid = value(lines, "pid");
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
  EXPECT_TRUE(reaped(value(lines, "pid")));
}

TEST_F(RecordingOpeners, RefusedPathStartsNothing) {
  auto scope = OpenScope::from_config(nullptr);
  ASSERT_THAT(scope, IsOk());
  EXPECT_FALSE(scope->open("file:///etc/passwd", std::nullopt));
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(m_dir / "xdg-open"));
}

TEST(SpawnDetached, StartFailureCarriesTheSystemText) {
  EXPECT_THAT(spawn_detached({"/nonexistent/opener", "x"}), FailsWith("No such file or directory"));
  EXPECT_THAT(spawn_detached({"/dev/null"}), FailsWith("Permission denied"));
  EXPECT_FALSE(spawn_detached({}));
}

}  // namespace
}  // namespace ombrel::shell

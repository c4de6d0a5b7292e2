// Recording stand-ins for the system openers, put first on PATH for one test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace ombrel::shell::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Puts recording stand-ins for the openers first on PATH. Each writes its arguments, the
// targets of its standard streams, its pid and its session id to $RECORD_DIR/<name>.
class RecordingOpeners : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("shell_open_" + std::to_string(getpid()));
    fs::create_directories(m_dir / "bin");
    // "open" stands for whatever program of that name PATH holds (on Debian, openvt).
    for (const char* name : {"xdg-open", "firefox", "open"}) {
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

}  // namespace ombrel::shell::testing

/*
 * Uses shell scripts in place of an updated program and checks what is concluded from its first
 * start. watch_script tests the verdict alone, with one end of a socket pair given to the script
 * and the other to the watch. Installed tests the whole path: it lays out a bundle and its
 * previous generation, starts the new one through watched_relauncher, and lets the test ask which
 * versions ran and which bundle is in place. put_previous_back is also called directly, with steps
 * that fail.
 */
#include "plugins/updater/first_start.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "plugins/updater/rollback.h"
#include "support/matchers.h"
#include "updater_test_support.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using varnek_test::read_text;
using varnek_test::TempDir;
using varnek_test::write_text;

// Runs `script` under sh with the report channel, as a relaunch does, and watches it.
FirstStart watch_script(const std::string& script, std::chrono::milliseconds bound) {
  int ends[2];
  // Both ends are close-on-exec, so the script keeps only the one named in inherited_fd and learns
  // its number from the environment.
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  process::RelaunchExtras extras;
  extras.env.push_back(std::string(kReportFdVariable) + "=" + std::to_string(ends[1]));
  extras.inherited_fd = ends[1];
  auto child = process::start_relaunched("/bin/sh", {"sh", "-c", script}, extras);
  // While this copy stayed open, the watch could never see the end of the stream on ends[0], even
  // after the script had gone.
  close(ends[1]);
  EXPECT_TRUE(child);
  return watch_first_start(*child, ends[0], bound);
}

// A non-zero status, a signal or silence up to the bound is a failure. An exit with status 0
// before the report is not, since a user may simply have quit.
TEST(WatchFirstStart, OnlyAFailedEndBeforeTheReportFails) {
  struct Case {
    const char* script;
    bool failed;
    const char* why;
  };
  // The sixth script closes its channel and lives on for 0.3 s. The verdict must then come from
  // its exit status, as the loss of the channel settles nothing. It needs eval because the shell
  // does not expand a variable in the place of a descriptor number.
  const Case cases[] = {
      {"printf 'loaded\\n' >&$OMBREL_UPDATE_REPORT_FD; sleep 5", false, "loaded its page"},
      // Slowly, in pieces, from a child of the script.
      {"(printf lo; sleep 0.2; printf 'aded\\n') >&$OMBREL_UPDATE_REPORT_FD; sleep 5", false,
       "loaded its page"},
      {"exit 1", true, "ended with status 1 before its page loaded"},
      {"exit 0", false, "ended with status 0 before its page loaded"},
      {"kill -KILL $$", true, "was killed by signal 9 before its page loaded"},
      {"exec 3>&-; eval \"exec $OMBREL_UPDATE_REPORT_FD>&-\"; sleep 0.3; exit 2", true,
       "ended with status 2 before its page loaded"},
      {"printf 'nothing\\n' >&$OMBREL_UPDATE_REPORT_FD; sleep 30", true,
       "did not load its page within 800 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // 800 ms lies above the pauses of 0.2 and 0.3 s and far below the sleep of 30 s, so only the
    // script that prints an unknown word runs into the bound.
    auto verdict = watch_script(c.script, 800ms);
    EXPECT_EQ(verdict.failed, c.failed);
    EXPECT_EQ(verdict.why, c.why);
  }
}

// An installed bundle whose executable is a script, its previous generation, and the relaunch.
struct Installed {
  // Members are initialised in the order they are declared, and the later ones are built from the
  // earlier, so temp has to stay first.
  TempDir temp;
  fs::path location = temp.path() / "Varnek.app";
  fs::path program = location / "Contents/MacOS/varnek";
  Generations generations = generations_of(location);
  fs::path started = temp.path() / "started";

  // Each version notes its start in `started`; the new one then runs `new_script`.
  explicit Installed(const std::string& new_script) {
    // Both scripts append to the same file, so its lines give the order in which the versions
    // started.
    write_text(generations.previous / "Contents/MacOS/varnek",
               "#!/bin/sh\necho old >> '" + started.string() + "'\n");
    write_text(program, "#!/bin/sh\necho new >> '" + started.string() + "'\n" + new_script + "\n");
    // The bundles' scripts are started as programs and need the execute bit.
    fs::permissions(program, fs::perms::owner_all);
    fs::permissions(generations.previous / "Contents/MacOS/varnek", fs::perms::owner_all);
  }
  void relaunch(InstallSteps steps = system_install_steps()) {
    Env env;
    env.args = {"varnek"};
    // 1.3.0 is the version being left and 1.4.0 the new one, which is the one recorded after a
    // rollback.
    watched_relauncher({location, "1.3.0", "1.4.0"}, 5s, std::move(steps))(program, env);
  }
  // What has started, once `expected` lines are there or after 3 s.
  std::string runs(std::size_t expected) {
    // Running out of time is no error here: the shorter text is returned, and the caller's
    // comparison shows which start is missing.
    for (int i = 0; i < 300; ++i) {
      auto text = read_text(started);
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= expected) break;
      std::this_thread::sleep_for(10ms);
    }
    return read_text(started);
  }
  // Counts direct children only, including hidden ones. The file of starts is among them once a
  // version has run.
  std::size_t entries() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()));
  }
};

TEST(WatchedRelauncher, PutsThePreviousVersionBackAndStartsIt) {
  for (bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchange" : "two renames");
    Installed installed("exit 1");
    InstallSteps steps = system_install_steps();
    // ENOSYS says the system has no exchange, so the same result must be reached with two renames.
    if (!exchange) steps.exchange = [](const fs::path&, const fs::path&) { return ENOSYS; };
    installed.relaunch(steps);
    EXPECT_EQ(installed.runs(2), "new\nold\n");
    EXPECT_THAT(read_text(installed.program), testing::HasSubstr("echo old"));
    EXPECT_FALSE(has_previous(installed.generations));
    EXPECT_EQ(rolled_back_version(installed.generations), "1.4.0");
    EXPECT_EQ(installed.entries(), 3u);  // the bundle, the record, the marker
  }
}

TEST(PutPreviousBack, AFailedMoveLeavesTheInstalledBundleAsItWas) {
  struct Case {
    const char* name;
    int exchange;                       // what the exchange answers
    // A pointer to member lets the table name a path whose value exists only once the loop has
    // made its Installed.
    fs::path Generations::*fails_from;  // the rename that fails, if any
  };
  // EIO is a real failure and ends the attempt at once. ENOSYS and EINVAL only mean that exchange
  // is not supported, so the renames are tried and fail in their turn.
  const Case cases[] = {
      {"exchange fails", EIO, nullptr},
      {"no exchange, moving the new bundle aside fails", ENOSYS, &Generations::install},
      {"no exchange, moving the previous one in fails", EINVAL, &Generations::previous},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installed installed("exit 1");
    const Generations& generations = installed.generations;
    InstallSteps steps = system_install_steps();
    steps.exchange = [&](const fs::path&, const fs::path&) { return c.exchange; };
    steps.rename = [&, system = steps.rename](const fs::path& from, const fs::path& to) {
      // Only a rename that starts from the chosen path fails. In the last case the new bundle has
      // already been moved aside, and the rename that brings it back starts elsewhere and works.
      return c.fails_from && from == generations.*c.fails_from ? EIO : system(from, to);
    };
    auto result = put_previous_back(generations, steps);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Io);
    EXPECT_THAT(read_text(installed.program), testing::HasSubstr("echo new"));
    EXPECT_TRUE(has_previous(generations));
    EXPECT_EQ(installed.entries(), 2u);  // the bundle and the previous one, nothing set aside
  }
}

TEST(WatchedRelauncher, KeepsAVersionThatLoadsOrEndsNormallyAndDropsThePreviousOne) {
  for (const char* script : {"printf 'loaded\\n' >&$OMBREL_UPDATE_REPORT_FD", "exit 0"}) {
    SCOPED_TRACE(script);
    Installed installed(script);
    installed.relaunch();
    EXPECT_EQ(installed.runs(1), "new\n");
    EXPECT_THAT(read_text(installed.program), testing::HasSubstr("echo new"));
    EXPECT_FALSE(has_previous(installed.generations));
    EXPECT_EQ(rolled_back_version(installed.generations), std::nullopt);
  }
}

// The same "exit 1" that causes a rollback elsewhere changes nothing here: with no bundle to
// return to, the new one stays and no version is recorded.
TEST(WatchedRelauncher, WithoutAPreviousGenerationOnlyRelaunches) {
  Installed installed("exit 1");
  discard_previous(installed.generations);
  installed.relaunch();
  EXPECT_EQ(installed.runs(1), "new\n");
  EXPECT_THAT(read_text(installed.program), testing::HasSubstr("echo new"));
  EXPECT_EQ(rolled_back_version(installed.generations), std::nullopt);
}

}  // namespace
}  // namespace ombrel::updater

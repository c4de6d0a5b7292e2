/*
 * Tests the first-start report from both of its ends. Shell scripts play the new version for
 * watch_first_start, while FirstStartReport, the sending side, is fed page events and the test
 * reads what arrives. A verdict has two parts: failed brings the previous version back, and
 * remembered also records the new version as rolled back. Installed then carries both through
 * watched_relauncher on a real directory tree, and put_previous_back is tried with moves that
 * fail.
 */
#include "plugins/updater/first_start_watch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ombrel/process/spawn.h"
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
  // With close-on-exec on both ends, the script inherits just the descriptor named in the extras.
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  process::RelaunchExtras extras;
  extras.env.push_back(std::string(kReportFdVariable) + "=" + std::to_string(ends[1]));
  extras.inherited_fd = ends[1];
  // The script first turns its standard streams to /dev/null, so a sleep that outlives it cannot
  // hold the test runner's output open. Reports are not affected, as they use a descriptor of
  // their own.
  auto child = process::start_relaunched(
      "/bin/sh", {"sh", "-c", "exec </dev/null >/dev/null 2>&1; " + script}, extras);
  // The script must hold the only remaining copy of this end, or its exit would not end the stream
  // that the watch reads.
  close(ends[1]);
  EXPECT_TRUE(child);
  // The last argument is the time a hung start gets between SIGTERM and SIGKILL; the bound before
  // it is the time for the page to load.
  auto verdict = watch_first_start(*child, ends[0], bound, 300ms);
  // A version the watch kept runs on; the test has no more use for it.
  if (kill(*child, SIGKILL) == 0) (void)process::wait_for(*child);
  return verdict;
}

TEST(WatchFirstStart, OnlyARealFailureFailsAndOnlyTheVersionsOwnIsRemembered) {
  struct Case {
    const char* script;
    bool failed;
    // Set when the failure is the version's own. A start that only lacked the network fails
    // without it, so that version can be offered again.
    bool remembered;
    const char* why;
  };
  // "loaded" and "input" settle the verdict at once. At the bound, "committed" counts as shown
  // even after "network-away", and "network-away" alone fails without being remembered. A non-zero
  // exit is remembered even when the network was away. In the second script the pieces join up to
  // the lines "committed" and "loaded". Where exec sleep is used, the sleep takes over the shell's
  // process, so a signal to the child ends it and leaves no orphan.
  const Case cases[] = {
      {"printf 'loaded\\n' >&$OMBREL_UPDATE_REPORT_FD; sleep 5", false, false, "loaded its page"},
      // Slowly, in pieces, from a child of the script.
      {"(printf 'committed\\nlo'; sleep 0.2; printf 'aded\\n') >&$OMBREL_UPDATE_REPORT_FD; sleep 5",
       false, false, "loaded its page"},
      {"printf 'input\\n' >&$OMBREL_UPDATE_REPORT_FD; sleep 5", false, false,
       "had the user's input"},
      // Committed but still loading at the bound: slow, not broken.
      {"printf 'committed\\n' >&$OMBREL_UPDATE_REPORT_FD; exec sleep 30", false, false,
       "showed its page within 800 ms"},
      {"printf 'network-away\\ncommitted\\n' >&$OMBREL_UPDATE_REPORT_FD; exec sleep 30", false, false,
       "showed its page within 800 ms"},
      {"exit 0", false, false, "ended with status 0 before its page loaded"},
      {"exit 1", true, true, "ended with status 1 before its page loaded"},
      {"kill -KILL $$", true, true, "was killed by signal 9 before its page loaded"},
      {"exec 3>&-; eval \"exec $OMBREL_UPDATE_REPORT_FD>&-\"; sleep 0.3; exit 2", true, true,
       "ended with status 2 before its page loaded"},
      {"printf 'network-away\\n' >&$OMBREL_UPDATE_REPORT_FD; exit 1", true, true,
       "ended with status 1 before its page loaded"},
      {"printf 'nothing\\n' >&$OMBREL_UPDATE_REPORT_FD; exec sleep 30", true, true,
       "did not load its page within 800 ms"},
      {"printf 'network-away\\n' >&$OMBREL_UPDATE_REPORT_FD; exec sleep 30", true, false,
       "could not reach the service within 800 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto verdict = watch_script(c.script, 800ms);
    EXPECT_EQ(verdict.failed, c.failed);
    EXPECT_EQ(verdict.remembered, c.remembered);
    EXPECT_EQ(verdict.why, c.why);
  }
}

// A start that hangs is asked to end first, and killed only when it does not.
TEST(WatchFirstStart, AHungStartGetsSigtermThenSigkill) {
  struct Case {
    const char* name;
    // A colon is the shell's empty command: the trap runs, does nothing more, and the loop goes on
    // until SIGKILL.
    const char* on_term;  // what the script does when asked to end
  };
  for (const auto& c : {Case{"ends when asked", "exit 3"}, Case{"ignores the request", ":"}}) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const auto told = temp.path() / "told";
    // The shell runs a trap only after the current foreground command has ended, so the short
    // sleep keeps the answer to SIGTERM within about 50 ms.
    const std::string script = "trap 'echo term >> \"" + told.string() + "\"; " + c.on_term +
                               "' TERM; while :; do sleep 0.05; done";
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // No extras are passed, so the script has no channel to report on. Once ends[1] is closed
    // below, the stream is at its end from the start, and the watch must still wait for the bound.
    auto started = process::start_relaunched(
        "/bin/sh", {"sh", "-c", "exec </dev/null >/dev/null 2>&1; " + script});
    ASSERT_TRUE(started);
    close(ends[1]);
    // The child that obeys is gone soon after the 400 ms bound; the one that ignores SIGTERM uses
    // up the 2 s as well. Both must give the same verdict.
    auto verdict = watch_first_start(*started, ends[0], 400ms, 2s);
    EXPECT_TRUE(verdict.failed);
    EXPECT_TRUE(verdict.remembered);
    EXPECT_EQ(read_text(told), "term\n") << "SIGTERM came first, once";
    // Signal 0 only asks whether the process exists. An unreaped child would still be found, so
    // the failure with ESRCH shows that the watch has waited for it.
    EXPECT_EQ(kill(*started, 0), -1) << "the child is gone and reaped";
    EXPECT_EQ(errno, ESRCH);
  }
}

// The new version's side: what of the main window's loads reaches the watch.
TEST(FirstStartReport, OnlyAServicePageThatCommittedAndWasParsedIsReportedLoaded) {
  using E = platform::PageLoadEvent;
  // The one address in these cases that belongs to the service. The same events from about:blank
  // or the local loading page must send nothing.
  const std::string kHome = "https://app.varnek.io/home";
  struct Step {
    std::string url;
    E event;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* told;
    // Whether the sender has closed its end, which it does after "loaded" or "input", since
    // nothing later could change the verdict.
    bool closed;
  };
  // "loaded" needs a commit and then a parsed document within the same load. Started and
  // NetworkAway both cancel an earlier commit, so Committed, Started, DomContentLoaded sends only
  // "committed". After NetworkAway, a fresh commit and parse still lead to "loaded". A commit that
  // follows the user's input sends nothing more.
  const std::vector<Case> cases = {
      {"a page of the service",
       {{kHome, E::Started}, {kHome, E::Committed}, {kHome, E::DomContentLoaded}, {kHome, E::Finished}},
       "committed\nloaded\n", true},
      {"a failed load's finish", {{kHome, E::Started}, {kHome, E::Finished}}, "", false},
      {"the blank page and the loading page",
       {{"about:blank", E::Committed}, {"about:blank", E::DomContentLoaded},
        {"ombrel://localhost/", E::Committed}, {"ombrel://localhost/", E::DomContentLoaded}},
       "", false},
      {"the network away",
       {{kHome, E::Started}, {kHome, E::NetworkAway}, {kHome, E::DomContentLoaded}},
       "network-away\n", false},
      {"a failure after the commit",
       {{kHome, E::Committed}, {kHome, E::NetworkAway}, {kHome, E::DomContentLoaded}},
       "committed\nnetwork-away\n", false},
      {"a new load before the parse",
       {{kHome, E::Committed}, {kHome, E::Started}, {kHome, E::DomContentLoaded}},
       "committed\n", false},
      {"the user's input on the network-away page",
       {{kHome, E::NetworkAway}, {kHome, E::UserInput}, {kHome, E::Committed}},
       "network-away\ninput\n", true},
      {"the service back after a retry",
       {{kHome, E::NetworkAway}, {kHome, E::Started}, {kHome, E::Committed},
        {kHome, E::DomContentLoaded}},
       "network-away\ncommitted\nloaded\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    {
      // The report takes over ends[1], so the test closes only ends[0]. The checks stand inside
      // this scope so that an end of stream cannot come from the report's destructor.
      FirstStartReport report(ends[1]);
      for (const auto& step : c.steps) report.on_main_page_load(step.url, step.event);
      std::string told(256, '\0');
      // An empty channel makes recv return -1 instead of waiting, and that is read as an empty
      // text.
      ssize_t n = recv(ends[0], told.data(), told.size(), MSG_DONTWAIT);
      told.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
      EXPECT_EQ(told, c.told);
      char byte;
      // recv returns 0 when the other end is closed and nothing is left to read, and -1 when it is
      // open but silent.
      EXPECT_EQ(recv(ends[0], &byte, 1, MSG_DONTWAIT) == 0, c.closed) << "closed after the verdict";
    }
    close(ends[0]);
  }
}

// An installed bundle whose executable is a script, its previous generation, and the relaunch.
struct Installed {
  // The paths below are built from temp and from each other in declaration order, so the members
  // cannot be reordered freely.
  TempDir temp;
  fs::path location = temp.path() / "Varnek.app";
  fs::path program = location / "Contents/MacOS/varnek";
  Generations generations = generations_of(location);
  fs::path started = temp.path() / "started";

  // Each version notes its start in `started`; the new one then runs `new_script`.
  explicit Installed(const std::string& new_script) {
    // The variable is left unquoted: when it is unset the line is just "old", and when it holds a
    // version the line becomes "old 1.4.0".
    write_text(generations.previous / "Contents/MacOS/varnek",
               "#!/bin/sh\necho old $OMBREL_UPDATE_RETRY_LATER >> '" + started.string() + "'\n");
    write_text(program, "#!/bin/sh\necho new >> '" + started.string() + "'\n" + new_script + "\n");
    // The relaunch executes the files themselves, so both scripts need the execute bit.
    fs::permissions(program, fs::perms::owner_all);
    fs::permissions(generations.previous / "Contents/MacOS/varnek", fs::perms::owner_all);
  }
  // The bound can be set because a start that stays silent uses all of it; scripts that report or
  // exit are done long before 5 s.
  void relaunch(InstallSteps steps = system_install_steps(), std::chrono::milliseconds bound = 5s) {
    Env env;
    env.args = {"varnek"};
    watched_relauncher({location, "1.3.0", "1.4.0"}, bound, std::move(steps))(program, env);
  }
  // What has started, once `expected` lines are there or after 3 s.
  std::string runs(std::size_t expected) { return varnek_test::text_with_lines(started, expected); }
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
    // Answers as a system without exchange would, which forces the route of two renames.
    if (!exchange) steps.exchange = [](const fs::path&, const fs::path&) { return ENOSYS; };
    installed.relaunch(steps);
    EXPECT_EQ(installed.runs(2), "new\nold\n") << "a remembered failure is not retried later";
    EXPECT_THAT(read_text(installed.program), testing::HasSubstr("echo old"));
    EXPECT_FALSE(has_previous(installed.generations));
    EXPECT_EQ(rolled_back_version(installed.generations.rolled_back), "1.4.0");
    EXPECT_EQ(installed.entries(), 3u);  // the bundle, the record, the marker
  }
}

// The service could not be reached: the previous version comes back, told to leave the new one
// for the next start, and nothing is remembered against it.
TEST(WatchedRelauncher, AStartThatCouldNotReachTheServiceIsRolledBackButNotRemembered) {
  Installed installed("printf 'network-away\\n' >&$OMBREL_UPDATE_REPORT_FD; exec sleep 30");
  // The script never commits or exits, so the verdict is reached only at the bound, which is kept
  // short here.
  installed.relaunch(system_install_steps(), 500ms);
  EXPECT_EQ(installed.runs(2), "new\nold 1.4.0\n");
  EXPECT_THAT(read_text(installed.program), testing::HasSubstr("echo old"));
  EXPECT_FALSE(has_previous(installed.generations));
  EXPECT_EQ(rolled_back_version(installed.generations.rolled_back), std::nullopt);
}

TEST(PutPreviousBack, AFailedMoveLeavesTheInstalledBundleAsItWas) {
  struct Case {
    const char* name;
    int exchange;                       // what the exchange answers
    // Names the source path by member, since the actual path differs for the Installed of each
    // round.
    fs::path Generations::*fails_from;  // the rename that fails, if any
  };
  // With ENOSYS or EINVAL the move falls back to renames, while EIO must end it without trying
  // them.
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
      // Only the rename out of the chosen path is refused. When bringing the previous bundle in
      // fails, the step that undoes the first rename starts from another path and goes through.
      return c.fails_from && from == generations.*c.fails_from ? EIO : system(from, to);
    };
    auto result = put_previous_back(generations, steps);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Io);
    EXPECT_THAT(read_text(installed.program), testing::HasSubstr("echo new"));
    EXPECT_TRUE(has_previous(generations));
    // Nothing has been started in this test, so there is no file of starts to count.
    EXPECT_EQ(installed.entries(), 2u);  // the bundle and the previous one, nothing set aside
  }
}

TEST(WatchedRelauncher, KeepsAVersionThatLoadsOrEndsNormallyAndDropsThePreviousOne) {
  // Two ways to pass: the page is reported as loaded, or the program ends with status 0 before any
  // report.
  for (const char* script : {"printf 'loaded\\n' >&$OMBREL_UPDATE_REPORT_FD", "exit 0"}) {
    SCOPED_TRACE(script);
    Installed installed(script);
    installed.relaunch();
    EXPECT_EQ(installed.runs(1), "new\n");
    EXPECT_THAT(read_text(installed.program), testing::HasSubstr("echo new"));
    EXPECT_FALSE(has_previous(installed.generations));
    EXPECT_EQ(rolled_back_version(installed.generations.rolled_back), std::nullopt);
  }
}

TEST(WatchedRelauncher, WithoutAPreviousGenerationOnlyRelaunches) {
  Installed installed("exit 1");
  // Takes away the bundle a rollback would need. The failing version then has to stay in place,
  // without a second start and without a record.
  discard_previous(installed.generations);
  installed.relaunch();
  EXPECT_EQ(installed.runs(1), "new\n");
  EXPECT_THAT(read_text(installed.program), testing::HasSubstr("echo new"));
  EXPECT_EQ(rolled_back_version(installed.generations.rolled_back), std::nullopt);
}

}  // namespace
}  // namespace ombrel::updater

/*
 * Carries out both sides of a watched restart over a socket pair. On the installing side,
 * watched_relauncher starts the new program with one end, watch_first_start turns its report, exit
 * or silence into a verdict, and the verdict decides whether the previous generation is discarded
 * or put back. On the started side, take_report_channel picks the descriptor out of the
 * environment and report_loaded sends one line through it. Each descriptor has one owner at a
 * time, and both watch_first_start and report_loaded close the one they are given.
 */
#include "plugins/updater/first_start.h"

#include "ombrel/process/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ombrel/base/format.h"
#include "plugins/updater/rollback.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kLoaded[] = "loaded\n";

std::string describe(int status) {
  if (WIFEXITED(status)) return format("ended with status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return format("was killed by signal {}", WTERMSIG(status));
  return "ended";
}

}  // namespace

FirstStart watch_first_start(pid_t child, int report_fd, std::chrono::milliseconds bound) {
  // The child's end shows as readable, so one poll waits for both the report and the end.
  int child_fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  const auto deadline = Clock::now() + bound;
  std::string received;
  FirstStart verdict{true, ""};
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops fractions, so less than a millisecond left counts as expired. Leaving here
    // also keeps a negative timeout, which means "wait forever", away from poll.
    if (left.count() <= 0) {
      kill(child, SIGKILL);
      (void)process::wait_for(child);
      verdict = {true, format("did not load its page within {} ms", bound.count())};
      break;
    }
    // poll skips negative descriptors, so a closed report channel or a missing process descriptor
    // needs no separate case.
    pollfd fds[2] = {{report_fd, POLLIN, 0}, {child_fd, POLLIN, 0}};
    // Without a process descriptor, look at the child every tenth of a second.
    int timeout = child_fd < 0 ? std::min<int>(100, static_cast<int>(left.count()))
                               : static_cast<int>(left.count());
    int ready = poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) break;
    // Looked at before the child's end: a program that reports and exits at once still counts as
    // loaded, whatever its status.
    if (report_fd >= 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
      char buffer[16];
      ssize_t n = read(report_fd, buffer, sizeof(buffer));
      // Reads are collected because a stream may split the report: "load" followed by "ed\n" still
      // matches.
      if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
      if (received.find(kLoaded) != std::string::npos) {
        verdict = {false, "loaded its page"};
        break;
      }
      if (n == 0) {
        // Closed without a report: only the child's end decides now.
        close(report_fd);
        // A socket at end of file stays readable, so keeping it in the set would make the loop
        // spin until the deadline.
        report_fd = -1;
      }
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      // Status 0 gives failed = false; status 3 or death by signal 11 gives failed = true.
      bool normal = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      verdict = {!normal, describe(status) + " before its page loaded"};
      break;
    }
  }
  if (report_fd >= 0) close(report_fd);
  if (child_fd >= 0) close(child_fd);
  return verdict;
}

process::Relauncher watched_relauncher(WatchedUpdate update, std::chrono::milliseconds bound,
                                       InstallSteps steps) {
  return [update = std::move(update), bound, steps = std::move(steps)](const fs::path& program,
                                                                       const Env& env) {
    const Generations generations = generations_of(update.install_location);
    int ends[2];
    if (!has_previous(generations) ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      // Nothing to go back to: a plain relaunch.
      if (auto started = process::start_relaunched(program, env.args); !started) {
        tell_update(format("failed to restart app: {}", started.error().message));
      }
      return;
    }
    process::RelaunchExtras extras;
    extras.env.push_back(format("{}={}", kReportFdVariable, ends[1]));
    extras.inherited_fd = ends[1];
    auto started = process::start_relaunched(program, env.args, extras);
    // The child must hold the only copy of this end, otherwise its closing would never show as end
    // of file on ends[0].
    close(ends[1]);
    FirstStart verdict;
    if (started) {
      verdict = watch_first_start(*started, ends[0], bound);
    } else {
      close(ends[0]);
      verdict = {true, format("could not be started ({})", started.error().message)};
    }
    if (!verdict.failed) {
      // The previous generation is given up only here, because a rollback needs it until the
      // verdict is in.
      discard_previous(generations);
      return;
    }
    // If this fails, the version is not recorded as rolled back and nothing is started again.
    if (auto back = put_previous_back(generations, steps); !back) {
      tell_update(format("update: version {} {}; version {} could not be put back: {}",
                           update.new_version, verdict.why, update.old_version,
                           back.error().message));
      return;
    }
    (void)remember_rolled_back(generations, update.new_version);
    tell_update(
        format("update: version {} {}; rolled back to version {}, which will not install {} "
               "again",
               update.new_version, verdict.why, update.old_version, update.new_version));
    // Started without the report channel, so the restored version is not watched and cannot set
    // off another rollback.
    if (auto again = process::start_relaunched(program, env.args); !again) {
      tell_update(format("failed to restart app: {}", again.error().message));
    }
  };
}

int take_report_channel() {
  const std::string name(kReportFdVariable);
  const char* found = std::getenv(name.c_str());
  if (!found) return -1;
  // Copied: unsetenv may free the text getenv answered.
  const std::string value = found;
  // Removed before the value is checked, so a malformed one does not reach child processes either.
  unsetenv(name.c_str());
  char* end = nullptr;
  long fd = std::strtol(value.c_str(), &end, 10);
  struct stat info {};
  // "7" passes if descriptor 7 is an open socket; "7x" stops at the x, and "2" is refused as a
  // standard stream. The range is checked before the narrowing to int.
  if (value.empty() || *end != '\0' || fd < 3 || fd > 1 << 20 ||
      fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) {
    return -1;
  }
  // Children of this program (web processes, shell children) must not hold it open.
  fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
}

void report_loaded(int channel) {
  // Accepts the -1 of take_report_channel, so a caller can pass its result straight on.
  if (channel < 0) return;
  ssize_t written;
  do {
    // A watcher that is gone must not take this program down with SIGPIPE.
    written = send(channel, kLoaded, sizeof(kLoaded) - 1, MSG_NOSIGNAL);
  } while (written < 0 && errno == EINTR);
  // Closed even when the send failed; the caller's number is stale afterwards and must not be used
  // again.
  close(channel);
}

}  // namespace ombrel::updater

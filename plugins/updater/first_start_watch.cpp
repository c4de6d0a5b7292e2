#include "plugins/updater/first_start_watch.h"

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
#include <thread>

#include "ombrel/base/format.h"
#include "plugins/updater/kept_package.h"
#include "plugins/updater/rollback.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kCommitted = "committed";
constexpr std::string_view kLoaded = "loaded";
constexpr std::string_view kNetworkAway = "network-away";
constexpr std::string_view kInput = "input";

std::string describe(int status) {
  if (WIFEXITED(status)) return format("ended with status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return format("was killed by signal {}", WTERMSIG(status));
  return "ended";
}

int millis_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// Asks first, then insists: a version that is only slow to react gets to close its files.
void end_child(pid_t child, int child_fd, std::chrono::milliseconds grace) {
  kill(child, SIGTERM);
  const auto deadline = Clock::now() + grace;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(child, SIGKILL);
      (void)process::wait_for(child);
      return;
    }
    if (child_fd >= 0) {
      pollfd ready{child_fd, POLLIN, 0};
      poll(&ready, 1, std::min(millis_left(deadline), 100));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

// The lines the new version wrote so far; a line cut short waits for its end.
struct Lines {
  std::string pending;
  bool committed = false;
  bool network_away = false;
  std::optional<std::string_view> final;  // kLoaded or kInput

  void take(std::string_view bytes) {
    pending.append(bytes);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line == kCommitted) committed = true;
      if (line == kNetworkAway) network_away = true;
      if (line == kLoaded) final = kLoaded;
      if (line == kInput) final = kInput;
      if (final) return;
    }
  }
};

}  // namespace

FirstStart watch_first_start(pid_t child, int report_fd, std::chrono::milliseconds bound,
                             std::chrono::milliseconds grace) {
  // The child's end shows as readable, so one poll waits for both the report and the end.
  int child_fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  const auto deadline = Clock::now() + bound;
  Lines lines;
  FirstStart verdict;
  for (;;) {
    const int left = millis_left(deadline);
    if (left == 0) {
      if (lines.committed) {
        verdict = {false, false, format("showed its page within {} ms", bound.count())};
        break;
      }
      end_child(child, child_fd, grace);
      if (lines.network_away) {
        verdict = {true, false,
                   format("could not reach the service within {} ms", bound.count())};
      } else {
        verdict = {true, true, format("did not load its page within {} ms", bound.count())};
      }
      break;
    }
    pollfd fds[2] = {{report_fd, POLLIN, 0}, {child_fd, POLLIN, 0}};
    // Without a process descriptor, look at the child every tenth of a second.
    int ready = poll(fds, 2, child_fd < 0 ? std::min(100, left) : left);
    if (ready < 0 && errno != EINTR) break;
    if (report_fd >= 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
      char buffer[64];
      ssize_t n = read(report_fd, buffer, sizeof(buffer));
      if (n > 0) lines.take(std::string_view(buffer, static_cast<std::size_t>(n)));
      if (lines.final == kLoaded) {
        verdict = {false, false, "loaded its page"};
        break;
      }
      if (lines.final == kInput) {
        verdict = {false, false, "had the user's input"};
        break;
      }
      if (n == 0) {
        // Closed without a report: only the child's end and the bound decide now.
        close(report_fd);
        report_fd = -1;
      }
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      bool normal = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      verdict = {!normal, !normal, describe(status) + " before its page loaded"};
      break;
    }
  }
  if (report_fd >= 0) close(report_fd);
  if (child_fd >= 0) close(child_fd);
  return verdict;
}

namespace {

// The one step that differs between a bundle and a package: what the watch goes back to.
class Fallback {
 public:
  Fallback(const WatchedUpdate& update, InstallSteps steps)
      : m_update(update),
        m_steps(std::move(steps)),
        m_generations(generations_of(update.install_location)),
        m_packages(kept_packages_in(update.package_folder)) {}

  bool is_package() const { return !m_update.package_folder.empty(); }
  // A bundle without its previous generation is not watched; a package is, so that its
  // package is kept once it has started.
  bool worth_watching() const { return is_package() || has_previous(m_generations); }
  bool available() const { return is_package() ? has_installed(m_packages) : true; }
  std::filesystem::path record() const {
    return is_package() ? m_packages.rolled_back : m_generations.rolled_back;
  }

  // The failed version's package is never one to go back to.
  void drop_new() const {
    if (is_package()) discard_pending(m_packages);
  }

  void keep_new() const {
    if (is_package()) {
      promote_pending(m_packages);
    } else {
      discard_previous(m_generations);
    }
  }

  Result<void> put_back() const {
    if (!is_package()) return put_previous_back(m_generations, m_steps);
    return reinstall_kept(m_packages, m_update.old_version, m_steps.run_installer);
  }

 private:
  const WatchedUpdate& m_update;
  InstallSteps m_steps;
  Generations m_generations;
  KeptPackages m_packages;
};

}  // namespace

process::Relauncher watched_relauncher(WatchedUpdate update, std::chrono::milliseconds bound,
                                       InstallSteps steps) {
  return [update = std::move(update), bound, steps = std::move(steps)](const fs::path& program,
                                                                       const Env& env) {
    const Fallback fallback(update, steps);
    int ends[2];
    if (!fallback.worth_watching() ||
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
    close(ends[1]);
    FirstStart verdict;
    if (started) {
      verdict = watch_first_start(*started, ends[0], bound);
    } else {
      close(ends[0]);
      verdict = {true, true, format("could not be started ({})", started.error().message)};
    }
    if (!verdict.failed) {
      fallback.keep_new();
      return;
    }
    fallback.drop_new();
    process::RelaunchExtras again_extras;
    if (!verdict.remembered) {
      again_extras.env.push_back(format("{}={}", kRetryLaterVariable, update.new_version));
    }
    if (!fallback.available()) {
      tell_update(format("update: version {} {}; no package of version {} is kept to go back to "
                         "(it was not installed by this updater), so version {} stays",
                         update.new_version, verdict.why, update.old_version,
                         update.new_version));
      // A version that only missed the service runs on; one that failed is not started again.
      if (!verdict.remembered) (void)process::start_relaunched(program, env.args, again_extras);
      return;
    }
    if (auto back = fallback.put_back(); !back) {
      tell_update(format("update: version {} {}; version {} could not be put back: {}",
                         update.new_version, verdict.why, update.old_version,
                         back.error().message));
      return;
    }
    if (verdict.remembered) {
      (void)remember_rolled_back(fallback.record(), update.new_version);
      tell_update(format(
          "update: version {} {}; rolled back to version {}, which will not install {} again",
          update.new_version, verdict.why, update.old_version, update.new_version));
    } else {
      tell_update(format("update: version {} {}; rolled back to version {}, not remembered as a "
                         "failure: the service could not be reached, so {} is tried again on the "
                         "next start",
                         update.new_version, verdict.why, update.old_version,
                         update.new_version));
    }
    if (auto again = process::start_relaunched(program, env.args, again_extras); !again) {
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
  unsetenv(name.c_str());
  char* end = nullptr;
  long fd = std::strtol(value.c_str(), &end, 10);
  struct stat info {};
  if (value.empty() || *end != '\0' || fd < 3 || fd > 1 << 20 ||
      fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) {
    return -1;
  }
  // Children of this program (web processes, shell children) must not hold it open.
  fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
}

std::optional<std::string> take_retry_later() {
  const std::string name(kRetryLaterVariable);
  const char* found = std::getenv(name.c_str());
  if (!found) return std::nullopt;
  std::string value = found;
  unsetenv(name.c_str());
  if (value.empty()) return std::nullopt;
  return value;
}

namespace {

// A document of the service, not about:blank, the asset scheme's loading page or one of ours.
bool is_service_page(const std::string& url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

}  // namespace

FirstStartReport::~FirstStartReport() {
  if (m_channel >= 0) close(m_channel);
}

void FirstStartReport::on_main_page_load(const std::string& url, platform::PageLoadEvent event) {
  std::lock_guard lock(m_mutex);
  if (m_channel < 0) return;
  switch (event) {
    case platform::PageLoadEvent::Started:
      m_committed = false;
      break;
    case platform::PageLoadEvent::Committed:
      m_committed = is_service_page(url);
      if (m_committed) send(kCommitted, false);
      break;
    case platform::PageLoadEvent::DomContentLoaded:
      if (m_committed && is_service_page(url)) send(kLoaded, true);
      break;
    case platform::PageLoadEvent::NetworkAway:
      // A load that failed after its commit has not shown the page either.
      m_committed = false;
      send(kNetworkAway, false);
      break;
    case platform::PageLoadEvent::UserInput:
      send(kInput, true);
      break;
    case platform::PageLoadEvent::Finished:
      break;
  }
}

void FirstStartReport::send(std::string_view line, bool last) {
  const std::string text = std::string(line) + "\n";
  std::size_t sent = 0;
  while (sent < text.size()) {
    // A watcher that is gone must not take this program down with SIGPIPE.
    ssize_t n = ::send(m_channel, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      last = true;
      break;
    }
    sent += static_cast<std::size_t>(n);
  }
  if (last) {
    close(m_channel);
    m_channel = -1;
  }
}

}  // namespace ombrel::updater

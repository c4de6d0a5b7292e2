// For tests of how children start: this thread with SIGINT ignored and SIGUSR1 blocked, as the
// program's own threads may run, and a child that reports the signal state it started with.
#pragma once

#include <signal.h>

#include <cstdio>
#include <string>

namespace varnek_test {

// Restores the disposition and the mask when dropped.
class DisturbedSignals {
 public:
  DisturbedSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &m_previous_action);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &m_previous_mask);
  }
  ~DisturbedSignals() {
    pthread_sigmask(SIG_SETMASK, &m_previous_mask, nullptr);
    sigaction(SIGINT, &m_previous_action, nullptr);
  }
  DisturbedSignals(const DisturbedSignals&) = delete;
  DisturbedSignals& operator=(const DisturbedSignals&) = delete;

 private:
  struct sigaction m_previous_action {};
  sigset_t m_previous_mask{};
};

// `sh -c <this> <file>` writes the blocked and ignored masks the program started with to <file>.
inline const std::string kReportSignalsScript =
    "exec grep -E '^Sig(Blk|Ign):' /proc/self/status > \"$0\"";

// Whether the report says that no standard signal (1 to 31) was blocked or ignored. The C
// library's own real-time signals may show as ignored in any spawned child, so they are left out.
inline bool standard_signals_default(const std::string& report) {
  unsigned long long blocked = ~0ULL, ignored = ~0ULL;
  if (std::sscanf(report.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored) != 2)
    return false;
  return ((blocked | ignored) & 0x7fffffffULL) == 0;
}

}  // namespace varnek_test

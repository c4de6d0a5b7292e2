/*
 * Tracks a failure from report to page: a failed load or repeated process deaths leave a pending
 * kind, the next Started event turns it into the shown kind, and the Started after that clears it.
 * While a kind is shown, load events are withheld and a network failure offers its URL for retry.
 */
#include "ombrel/offline/load_recovery.h"

#include <algorithm>

namespace ombrel::offline {

std::optional<FailureKind> failure_kind(LoadError error) {
  switch (error) {
    case LoadError::ConnectionRefused:
    case LoadError::HostNotFound:
    case LoadError::HostUnreachable:
    case LoadError::NetworkUnreachable:
    case LoadError::TimedOut:
    case LoadError::ConnectionLost:
      return FailureKind::Network;
    case LoadError::Certificate:
      return FailureKind::Certificate;
    case LoadError::Cancelled:
    case LoadError::Other:
      break;
  }
  return std::nullopt;
}

std::chrono::seconds retry_delay(unsigned failures) {
  constexpr unsigned kFirst = 2, kLongest = 60;
  // Past 2^5 the doubling is over the cap anyway; stopping there keeps the shift in range.
  const unsigned doublings = std::min(failures > 0 ? failures - 1 : 0u, 5u);
  // Failures 1 to 6 give 2, 4, 8, 16, 32 and 60 s, the last cut from 64; 0 is treated as 1.
  return std::chrono::seconds(std::min(kFirst << doublings, kLongest));
}

std::optional<LoadRecovery::Plan> LoadRecovery::on_load_failed(const std::string& url,
                                                               LoadError error) {
  // Set before the kind is checked, so that a Finished event after a cancelled load does not clear
  // the failure count either.
  m_load_failed = true;
  auto kind = failure_kind(error);
  if (!kind) return std::nullopt;
  if (url != m_url) m_failures = 0;
  m_url = url;
  m_pending = kind;
  Plan plan{*kind, url, std::nullopt};
  if (*kind == FailureKind::Network) plan.retry_after = retry_delay(++m_failures);
  return plan;
}

bool LoadRecovery::on_load_event(LoadEvent event) {
  if (event == LoadEvent::Started) {
    m_shown = m_pending;
    m_pending.reset();
    m_load_failed = false;
  }
  // Returning here also keeps the failure page's own Finished from resetting the count, which
  // would hold the delay at 2 s.
  if (m_shown) return false;
  if (event == LoadEvent::Finished && !m_load_failed) m_failures = 0;
  return true;
}

std::optional<LoadRecovery::Plan> LoadRecovery::on_web_process_gone(
    const std::string& url, std::chrono::steady_clock::time_point now) {
  // Deaths at 0, 10, 20 and 30 s count 1 to 4, and the fourth brings the page; a gap of exactly 30
  // s starts again at 1.
  const bool soon = m_last_death && now - *m_last_death < kQuickDeath;
  m_quick_deaths = soon ? m_quick_deaths + 1 : 1;
  m_last_death = now;
  if (m_quick_deaths <= kQuickRestarts) return std::nullopt;
  m_pending = FailureKind::Crashed;
  return Plan{FailureKind::Crashed, url, std::nullopt};
}

std::optional<std::string> LoadRecovery::retry_url() const {
  if (m_shown != FailureKind::Network) return std::nullopt;
  return m_url;
}

}  // namespace ombrel::offline

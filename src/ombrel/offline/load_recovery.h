// How a web view gets back to its site after a top-level load fails: which failures count as the
// network being away (a page of our own with automatic retries) or as a bad certificate (a page
// that says so and offers no way past it), the retry schedule, and the page's load events, which
// the site's page-load hooks must not see, and the way back after the page's web process ends. Pure
// state, no toolkit: the web view's recovery hooks (manager/webview_recovery.h) feed it the
// toolkit's reports and carry out its plans. Main thread; no failure values.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "ombrel/platform/page_load.h"

namespace ombrel::offline {

using platform::LoadError;

// Crashed: the page's web process kept ending soon after each reload.
enum class FailureKind { Network, Certificate, Crashed };

// Nullopt: not a failure we show a page for; the engine's own handling stands.
std::optional<FailureKind> failure_kind(LoadError error);

// The wait before automatic retry number `failures` (1 for the first): 2 s, doubling, at most a
// minute.
std::chrono::seconds retry_delay(unsigned failures);

using LoadEvent = platform::PageLoadEvent;

class LoadRecovery {
 public:
  // Show the failure page for `url`; the next load that starts is that page.
  struct Plan {
    FailureKind kind;
    std::string url;
    std::optional<std::chrono::seconds> retry_after;  // network failures only
  };

  // A top-level load of `url` failed.
  std::optional<Plan> on_load_failed(const std::string& url, LoadError error);
  // Every load event of the web view; false for those of the failure page.
  bool on_load_event(LoadEvent event);
  // The web process behind the page ended at `now` (a crash, the system's out-of-memory killer).
  // Nullopt: load `url` again at once. A plan: it ended more than kQuickRestarts times in a row,
  // each within kQuickDeath of the one before, so the failure page stands instead of a loop.
  static constexpr unsigned kQuickRestarts = 3;
  static constexpr std::chrono::seconds kQuickDeath{30};
  std::optional<Plan> on_web_process_gone(const std::string& url,
                                          std::chrono::steady_clock::time_point now);
  // The URL to load again now, when a network failure page is on screen: the retry is due or
  // the system reports connectivity again.
  std::optional<std::string> retry_url() const;

 private:
  std::optional<FailureKind> m_pending;  // asked for, not yet started
  std::optional<FailureKind> m_shown;
  bool m_load_failed = false;
  unsigned m_failures = 0;  // network failures in a row, of m_url
  std::string m_url;
  unsigned m_quick_deaths = 0;  // web-process deaths in a row, each soon after the one before
  std::optional<std::chrono::steady_clock::time_point> m_last_death;
};

}  // namespace ombrel::offline

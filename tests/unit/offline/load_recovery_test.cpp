#include "ombrel/offline/load_recovery.h"

#include <gmock/gmock.h>

#include <vector>

namespace ombrel::offline {
namespace {

using namespace std::chrono_literals;

TEST(FailureKind, NetworkCertificateOrTheEnginesOwn) {
  // An empty kind means the failure gets no page and no retry, as for a load that was cancelled.
  const std::vector<std::pair<LoadError, std::optional<FailureKind>>> cases = {
      {LoadError::ConnectionRefused, FailureKind::Network},
      {LoadError::HostNotFound, FailureKind::Network},
      {LoadError::HostUnreachable, FailureKind::Network},
      {LoadError::NetworkUnreachable, FailureKind::Network},
      {LoadError::TimedOut, FailureKind::Network},
      {LoadError::ConnectionLost, FailureKind::Network},
      {LoadError::Certificate, FailureKind::Certificate},
      {LoadError::Cancelled, std::nullopt},
      {LoadError::Other, std::nullopt},
  };
  for (const auto& [error, kind] : cases) {
    EXPECT_EQ(failure_kind(error), kind) << static_cast<int>(error);
  }
}

TEST(RetryDelay, DoublesFromTwoSecondsUpToAMinute) {
  // The delay is 2s doubled for each earlier failure: the fifth gives 32s, the sixth would give
  // 64s and is cut to 60s. The largest unsigned count must still give 60s, so the doubling may not
  // overflow.
  const std::vector<std::pair<unsigned, std::chrono::seconds>> cases = {
      {1, 2s}, {2, 4s}, {3, 8s}, {4, 16s}, {5, 32s}, {6, 60s}, {7, 60s}, {40, 60s}, {~0u, 60s}};
  for (const auto& [failures, delay] : cases) EXPECT_EQ(retry_delay(failures), delay) << failures;
}

constexpr auto kHome = "https://app.example/home";

// The engine's order: the failed load finishes, then the failure page loads.
void show_failure_page(LoadRecovery& recovery) {
  // True means the event concerns the site, false that it belongs to the failure page. The
  // Finished of the failed load still counts as the site's; the three events after it do not.
  EXPECT_TRUE(recovery.on_load_event(LoadEvent::Finished));
  EXPECT_FALSE(recovery.on_load_event(LoadEvent::Started));
  EXPECT_FALSE(recovery.on_load_event(LoadEvent::Committed));
  EXPECT_FALSE(recovery.on_load_event(LoadEvent::Finished));
}

std::optional<std::chrono::seconds> fail_load(LoadRecovery& recovery, const std::string& url,
                                              LoadError error = LoadError::ConnectionRefused) {
  EXPECT_TRUE(recovery.on_load_event(LoadEvent::Started));
  auto plan = recovery.on_load_failed(url, error);
  EXPECT_TRUE(plan);
  // A function that returns a value cannot use ASSERT_TRUE, so the missing plan is reported above
  // and the function leaves before dereferencing it.
  if (!plan) return std::nullopt;
  EXPECT_EQ(plan->url, url);
  show_failure_page(recovery);
  return plan->retry_after;
}

TEST(LoadRecovery, NetworkFailuresBackOffUntilALoadSucceeds) {
  LoadRecovery recovery;
  EXPECT_EQ(recovery.retry_url(), std::nullopt);
  EXPECT_EQ(fail_load(recovery, kHome), 2s);
  EXPECT_EQ(recovery.retry_url(), kHome);
  // A different error for the same address continues the count, giving 4s and then 8s.
  EXPECT_EQ(fail_load(recovery, kHome, LoadError::HostNotFound), 4s);
  EXPECT_EQ(fail_load(recovery, kHome, LoadError::TimedOut), 8s);

  // The retry loads the site: its events are the site's, and success starts the schedule over.
  EXPECT_TRUE(recovery.on_load_event(LoadEvent::Started));
  // The start of a load clears the address, so nothing is left to retry while one is under way.
  EXPECT_EQ(recovery.retry_url(), std::nullopt);
  EXPECT_TRUE(recovery.on_load_event(LoadEvent::Committed));
  EXPECT_TRUE(recovery.on_load_event(LoadEvent::Finished));
  // 2s instead of 16s shows that the completed load reset the count.
  EXPECT_EQ(fail_load(recovery, kHome), 2s);
}

TEST(LoadRecovery, AFailureOfAnotherAddressStartsTheScheduleOver) {
  LoadRecovery recovery;
  EXPECT_EQ(fail_load(recovery, kHome), 2s);
  EXPECT_EQ(fail_load(recovery, kHome), 4s);
  // A third failure of the first address would wait 8s; the new address begins again at 2s and
  // becomes the one to retry.
  EXPECT_EQ(fail_load(recovery, "https://app.example/other"), 2s);
  EXPECT_EQ(recovery.retry_url(), "https://app.example/other");
}

TEST(LoadRecovery, ACertificateFailureIsShownButNeverRetried) {
  LoadRecovery recovery;
  EXPECT_TRUE(recovery.on_load_event(LoadEvent::Started));
  auto plan = recovery.on_load_failed(kHome, LoadError::Certificate);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->kind, FailureKind::Certificate);
  // There is still a plan, so the page is shown, but without a delay there is no address to retry
  // either.
  EXPECT_EQ(plan->retry_after, std::nullopt);
  show_failure_page(recovery);
  EXPECT_EQ(recovery.retry_url(), std::nullopt);
}

TEST(LoadRecovery, FailuresThatAreNotOursLeaveEveryEventToTheSite) {
  LoadRecovery recovery;
  EXPECT_EQ(fail_load(recovery, kHome), 2s);
  EXPECT_TRUE(recovery.on_load_event(LoadEvent::Started));  // the user navigates away
  EXPECT_EQ(recovery.on_load_failed("https://app.example/next", LoadError::Cancelled),
            std::nullopt);
  // No failure page was planned, so this Finished must not make the next Started count as the
  // page's; both are passed on as the site's.
  EXPECT_TRUE(recovery.on_load_event(LoadEvent::Finished));
  EXPECT_TRUE(recovery.on_load_event(LoadEvent::Started));
  EXPECT_EQ(recovery.retry_url(), std::nullopt);
  // A failed load does not count as a success: the schedule goes on.
  EXPECT_EQ(fail_load(recovery, kHome), 4s);
}

// A page whose web process dies is loaded again at once; one that keeps dying soon after each
// reload gets the failure page instead of a loop, and a death long after the last starts over.
TEST(LoadRecovery, AWebProcessThatKeepsDyingEndsOnTheFailurePage) {
  LoadRecovery recovery;
  const auto start = std::chrono::steady_clock::now();
  const std::string url = "https://app.example/home";
  for (unsigned death = 1; death <= LoadRecovery::kQuickRestarts; ++death) {
    EXPECT_EQ(recovery.on_web_process_gone(url, start + death * 5s), std::nullopt) << death;
    EXPECT_TRUE(recovery.on_load_event(LoadEvent::Started));
  }
  auto plan = recovery.on_web_process_gone(url, start + 25s);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->kind, FailureKind::Crashed);
  EXPECT_EQ(plan->url, url);
  EXPECT_EQ(plan->retry_after, std::nullopt);                // the user decides when to try again
  EXPECT_FALSE(recovery.on_load_event(LoadEvent::Started));  // the failure page's own load
  EXPECT_EQ(recovery.retry_url(), std::nullopt);

  // The user's Retry, then a death well after the last one: loaded again.
  EXPECT_TRUE(recovery.on_load_event(LoadEvent::Started));
  EXPECT_EQ(recovery.on_web_process_gone(url, start + 25s + LoadRecovery::kQuickDeath),
            std::nullopt);
}

}  // namespace
}  // namespace ombrel::offline

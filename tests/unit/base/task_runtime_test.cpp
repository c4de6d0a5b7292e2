#include "ombrel/base/task_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <thread>

namespace ombrel::tasks {
namespace {

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// Tasks that block never starve the ones behind them, and the workers a burst needed do not
// stay once it is over.
TEST(TaskRuntime, GrowsForBlockedTasksAndShrinksWhenIdle) {
  const std::size_t before = thread_count();
  constexpr int kBlocked = 64;
  std::latch release(1);
  std::latch started(kBlocked);
  for (int i = 0; i < kBlocked; ++i) {
    spawn([&] {
      started.count_down();
      release.wait();
    });
  }
  started.wait();  // every blocked task got a worker of its own
  std::promise<void> behind;
  spawn([&] { behind.set_value(); });
  EXPECT_EQ(behind.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_GE(thread_count(), before + kBlocked);

  release.count_down();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (thread_count() > before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LE(thread_count(), before);
}

}  // namespace
}  // namespace ombrel::tasks

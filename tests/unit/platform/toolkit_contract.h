// What the core relies on from every toolkit, as one suite: each backend's test program
// instantiates it (headless: toolkit_contract_test.cpp here; GTK: tests/e2e, under Xvfb).
// - `run` returns the code of the `request_exit` that ended it; 0 without a code or after
//   `terminate`.
// - Once the loop has ended nothing is reported: `request_exit` and window destruction are
//   ignored, so the exit is the last event the core sees (its cleanup runs once).
// - A destroyed window's web views go with it: no URL, scripts evaluate nowhere, and the window
//   takes no new web view.
// - Posted tasks run in posting order whichever threads posted them, and tasks posted before
//   `run` run after `on_ready` (setup has made the configured windows by then).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ombrel/platform/toolkit.h"

namespace ombrel::platform::contract {

struct Backend {
  std::string name;
  std::function<std::unique_ptr<Toolkit>()> make;
};

inline std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return info.param.name;
}

// Records what the toolkit reports (close requests, destructions, exits); `ready` runs the
// scenario from inside the loop.
class Recorder : public RunHandler {
 public:
  std::function<void()> ready;
  std::vector<std::string> events;
  bool prevent_next_exit = false;

  void on_ready() override {
    events.push_back("ready");
    if (ready) ready();
  }
  void on_window_event(WindowId, const WindowEvent& event, bool*) override {
    if (event.kind == WindowEvent::Kind::CloseRequested) events.push_back("close requested");
    if (event.kind == WindowEvent::Kind::Destroyed) events.push_back("destroyed");
  }
  void on_menu_event(const std::string& id) override { events.push_back("menu " + id); }
  bool on_predefined_item(std::optional<WindowId>, PredefinedItem) override { return false; }
  bool on_exit_requested(std::optional<int> code) override {
    events.push_back("exit requested " + (code ? std::to_string(*code) : std::string("-")));
    return std::exchange(prevent_next_exit, false);
  }
  void on_exit() override { events.push_back("exit"); }
  void on_activated() override { events.push_back("activated"); }
};

class ToolkitContract : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    toolkit = GetParam().make();
    ASSERT_TRUE(toolkit);
  }

  WindowId window() {
    WindowAttributes attributes;
    attributes.inner_size = {320, 240};
    auto id = toolkit->create_window(attributes);
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }

  std::unique_ptr<Toolkit> toolkit;
  Recorder handler;
};

using ::testing::ElementsAre;

TEST_P(ToolkitContract, RunReturnsTheCodeGivenToRequestExit) {
  handler.ready = [&] { toolkit->request_exit(7); };
  EXPECT_EQ(toolkit->run(handler), 7);
  EXPECT_THAT(handler.events, ElementsAre("ready", "exit requested 7", "exit"));
}

TEST_P(ToolkitContract, APreventedExitKeepsTheLoopAndTerminateEndsItWithStatus0) {
  handler.ready = [&] {
    handler.prevent_next_exit = true;
    toolkit->request_exit(3);
    toolkit->post([&] { toolkit->terminate(); });
  };
  EXPECT_EQ(toolkit->run(handler), 0);
  EXPECT_THAT(handler.events, ElementsAre("ready", "exit requested 3", "exit"));
}

TEST_P(ToolkitContract, ClosingTheLastWindowAsksToExitWithoutCodeAndRunReturns0) {
  handler.ready = [&] { toolkit->close_window(window()); };
  EXPECT_EQ(toolkit->run(handler), 0);
  EXPECT_THAT(handler.events,
              ElementsAre("ready", "close requested", "destroyed", "exit requested -", "exit"));
}

TEST_P(ToolkitContract, NothingIsReportedOnceTheLoopHasEnded) {
  WindowId left_open = 0;
  handler.ready = [&] {
    left_open = window();
    toolkit->request_exit(5);
  };
  EXPECT_EQ(toolkit->run(handler), 5);
  toolkit->request_exit(9);
  toolkit->terminate();
  toolkit->destroy_window(left_open);
  EXPECT_THAT(handler.events, ElementsAre("ready", "exit requested 5", "exit"));
}

TEST_P(ToolkitContract, ADestroyedWindowsWebViewsHaveNoUrlEvaluateNothingAndNoneIsAdded) {
  bool checked = false;
  handler.ready = [&] {
    const auto keep = window();
    const auto doomed = window();
    WebviewAttributes attributes;
    attributes.label = "doomed";
    attributes.url = "about:blank";
    auto webview = toolkit->create_webview(doomed, attributes);
    ASSERT_TRUE(webview) << webview.error().message;
    EXPECT_EQ(toolkit->webview_url(*webview), "about:blank");

    toolkit->destroy_window(doomed);
    EXPECT_EQ(toolkit->webview_url(*webview), std::nullopt);
    toolkit->evaluate_script(*webview, "document.title = 'gone'");
    EXPECT_FALSE(toolkit->create_webview(doomed, attributes));
    EXPECT_EQ(toolkit->window_title(doomed), std::nullopt);
    checked = true;
    toolkit->destroy_window(keep);
  };
  EXPECT_EQ(toolkit->run(handler), 0);
  EXPECT_TRUE(checked);
  EXPECT_THAT(handler.events,
              ElementsAre("ready", "destroyed", "destroyed", "exit requested -", "exit"));
}

TEST_P(ToolkitContract, TasksPostedBeforeRunRunAfterReadyInTheirOrder) {
  std::vector<std::string> order;
  toolkit->post([&] { order.push_back("first"); });
  toolkit->post([&] { order.push_back("second"); });
  toolkit->post([&] { toolkit->terminate(); });
  handler.ready = [&] { order.push_back("ready"); };
  EXPECT_EQ(toolkit->run(handler), 0);
  EXPECT_THAT(order, ElementsAre("ready", "first", "second"));
}

TEST_P(ToolkitContract, TasksRunOnTheMainThreadInPostingOrderWhicheverThreadsPostedThem) {
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<int> order;
  bool all_on_main = true;
  handler.ready = [&] {
    std::mutex ticket_mutex;
    int next_ticket = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        EXPECT_FALSE(toolkit->is_main_thread());
        for (int i = 0; i < kEach; ++i) {
          // The ticket and the post happen together: ticket order is posting order.
          std::lock_guard lock(ticket_mutex);
          const int ticket = next_ticket++;
          toolkit->post([&, ticket] {
            all_on_main = all_on_main && toolkit->is_main_thread();
            order.push_back(ticket);
          });
        }
      });
    }
    for (auto& thread : threads) thread.join();
    // Queued behind everything above; a task posted by a task goes behind what was queued.
    toolkit->post([&] {
      toolkit->post([&] { toolkit->terminate(); });
      order.push_back(-1);
    });
    toolkit->post([&] { order.push_back(-2); });
  };
  EXPECT_EQ(toolkit->run(handler), 0);
  std::vector<int> expected;
  for (int i = 0; i < kThreads * kEach; ++i) expected.push_back(i);
  expected.push_back(-1);
  expected.push_back(-2);
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(all_on_main);
}

}  // namespace ombrel::platform::contract

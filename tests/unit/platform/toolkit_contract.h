// What the core relies on from every toolkit, as one suite: each backend's test program
// instantiates it (headless: toolkit_contract_test.cpp here; GTK: tests/e2e, under Xvfb and
// under a headless Wayland compositor).
// - `run` returns the code of the `request_exit` that ended it; 0 without a code or after
//   `terminate`.
// - Once the loop has ended nothing is reported: `request_exit` and window destruction are
//   ignored, so the exit is the last event the core sees (its cleanup runs once).
// - A destroyed window's web views go with it: no URL, scripts evaluate nowhere, and the window
//   takes no new web view.
// - Posted tasks run in posting order whichever threads posted them, and tasks posted before
//   `run` run after `on_ready` (setup has made the configured windows by then).
// - What a window and a web view answer is what was asked of them, at creation or later, and
//   what the user sees: limits bound the window whether it holds a web view or not, a web view's
//   bounds are inside the content below the menu bar, cursor and urgency last as long as they
//   should, and the application's hide, show, theme and dock visibility reach every window.
//   Where a compositor cannot act, `Backend` says so and the case checks the stated answer.
// - The browser handler decides what pages ask for: a permission is what it decides or, when it
//   has the user asked, what the user answers its prompt (the answer goes back to it); a
//   download lands in the file it reserved.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ombrel/platform/browser_handler.h"
#include "ombrel/platform/toolkit.h"

namespace ombrel::platform {

inline std::ostream& operator<<(std::ostream& out, const PhysicalSize& size) {
  return out << size.width << "x" << size.height;
}

inline std::ostream& operator<<(std::ostream& out, const PhysicalPosition& position) {
  return out << "(" << position.x << ", " << position.y << ")";
}

inline std::ostream& operator<<(std::ostream& out, const WebviewBounds& bounds) {
  return out << bounds.position << " " << bounds.size;
}

}  // namespace ombrel::platform

namespace ombrel::platform::contract {

// What a backend shows beyond the toolkit's queries, read as a user would see it, and the
// events a test cannot cause through the toolkit. Main thread, inside the loop.
class Probe {
 public:
  virtual ~Probe() = default;
  // Runs the loop until `done` holds or `seconds` pass; answers `done()`.
  virtual bool wait(const std::function<bool()>& done, double seconds = 5) = 0;
  // Lets pending requests take effect (a resize the platform answers, a map).
  virtual void settle() = 0;
  // The name of the cursor shown over the window's web view: a CSS name, "none" when hidden,
  // "page" when it is the page's own.
  virtual std::string cursor(WindowId window) = 0;
  // What the web engine does as the pointer moves over its page: it sets its own cursor.
  virtual void pointer_moves_over_page(WebviewId webview) = 0;
  // Sends the pointer far outside the window; answers whether it stayed inside.
  virtual bool pointer_stays_inside(WindowId window) = 0;
  virtual bool urgent(WindowId window) = 0;
  virtual bool in_taskbar(WindowId window) = 0;
  // Where the web view is drawn, once laid out.
  virtual std::optional<WebviewBounds> drawn(WebviewId webview) = 0;
  struct Look {
    bool visible = true;
    double zoom = 1;
    std::optional<Rgba> background;
  };
  virtual Look look(WebviewId webview) = 0;
  // The titles of the window's menu bar, in order.
  virtual std::vector<std::string> menu_bar(WindowId window) = 0;
  virtual bool popup_shown(WindowId window) = 0;
  // Chooses About in `window` with `about`; answers what the panel shows (name, version,
  // comments, copyright, authors, license, website, website label, whether it has the icon).
  virtual AboutMetadata choose_about(WindowId window, const AboutMetadata& about) = 0;
  // The page of `webview` asks to show notifications, as Notification.requestPermission()
  // does; `done` learns whether it was granted.
  virtual void page_asks_for_notifications(WebviewId webview,
                                           std::function<void(bool granted)> done) = 0;
  // The question of the permission prompt shown over `window`; nothing while none is.
  virtual std::optional<std::string> prompt(WindowId window) = 0;
  virtual void answer_prompt(WindowId window, bool allow) = 0;
  // The page of `webview` saves `text` (plain, no quotes) as a file named `name`, as a page's
  // link with a `download` attribute does when the user follows it.
  virtual void page_saves(WebviewId webview, const std::string& name, const std::string& text) = 0;
};

// Answers the toolkit's browser questions as a case sets them, and keeps what it was asked.
class ContractBrowser : public BrowserHandler {
 public:
  PermissionDecision decision = PermissionDecision::Deny;
  std::vector<PermissionRequest> decided;
  std::vector<std::pair<Permission, bool>> answers;
  std::string download_folder;
  std::vector<DownloadStart> allowed_downloads;
  std::vector<std::string> suggested_names;

  PermissionDecision decide_permission(const PermissionRequest& request) override {
    decided.push_back(request);
    return decision;
  }
  void answer_permission(const PermissionRequest& request, bool allowed) override {
    answers.emplace_back(request.permission, allowed);
  }
  std::string permission_prompt(const PermissionRequest&) override { return "May it notify?"; }
  std::optional<Permission> permission_named(std::string_view name) override {
    if (name == "notifications") return Permission::Notifications;
    return std::nullopt;
  }
  std::vector<std::string> permission_origins(Permission, bool) override { return {}; }
  bool allow_download(const DownloadStart& start) override {
    allowed_downloads.push_back(start);
    return true;
  }
  Result<std::optional<std::string>> download_destination(std::string_view name) override {
    suggested_names.emplace_back(name);
    const auto path = download_folder + "/kept-" + std::string(name);
    std::ofstream(path).flush();  // reserved, as a handler must
    return std::optional<std::string>(path);
  }
  std::string text(BrowserText) override { return "text"; }
  std::string site_of(const std::string&) override { return {}; }
  std::vector<std::string> preferred_languages(const std::vector<std::string>&) override {
    return {"en-US"};
  }
  std::vector<std::string> spelling_languages(const std::vector<std::string>&,
                                              const std::vector<std::string>&) override {
    return {};
  }
};

struct Backend {
  std::string name;
  std::function<std::unique_ptr<Toolkit>(std::unique_ptr<BrowserHandler>)> make;
  std::function<std::unique_ptr<Probe>(Toolkit&)> probe;
  // A client may place its windows and warp the pointer (X11); on Wayland it cannot, and a
  // window's outer position answers (0, 0) whatever was asked.
  bool places_windows = true;
  // The display has a keyboard and a pointer. The headless Wayland compositor of the tests has
  // none: no window gets the focus there and no popup is shown.
  bool has_input = true;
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
    auto handler = std::make_unique<ContractBrowser>();
    browser = handler.get();
    toolkit = GetParam().make(std::move(handler));
    ASSERT_TRUE(toolkit);
    probe = GetParam().probe(*toolkit);
  }

  WindowId window(WindowAttributes attributes = sized(320, 240)) {
    auto id = toolkit->create_window(attributes);
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }

  static WindowAttributes sized(double width, double height) {
    WindowAttributes attributes;
    attributes.inner_size = {width, height};
    return attributes;
  }

  WebviewId webview(WindowId window) {
    WebviewAttributes attributes;
    attributes.label = "view" + std::to_string(window);
    attributes.url = "about:blank";
    auto id = toolkit->create_webview(window, attributes);
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }

  // A web view showing `contract://<site>/`, a secure page of a scheme of its own.
  WebviewId site_webview(WindowId window, const std::string& site) {
    WebviewAttributes attributes;
    attributes.label = "site" + std::to_string(window);
    attributes.url = "contract://" + site + "/";
    attributes.secure_schemes = {"contract"};
    attributes.schemes.emplace_back("contract", [](SchemeRequest, SchemeResponder respond) {
      respond({200, {{"Content-Type", "text/html"}}, "<!DOCTYPE html><title>site</title>"});
    });
    auto id = toolkit->create_webview(window, attributes);
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }

  WindowState state(WindowId window) {
    return toolkit->window_state(window).value_or(WindowState{});
  }

  // Waits until the window's content has `size`; answers it as it is then.
  PhysicalSize inner_size_becomes(WindowId window, PhysicalSize size) {
    probe->wait([&] { return state(window).inner_size == size; });
    return state(window).inner_size;
  }

  // Runs `scenario` inside the loop, then ends it.
  void in_loop(std::function<void()> scenario) {
    bool ran = false;
    handler.ready = [&] {
      scenario();
      ran = true;
      toolkit->terminate();
    };
    toolkit->run(handler);
    EXPECT_TRUE(ran);
  }

  std::unique_ptr<Toolkit> toolkit;
  std::unique_ptr<Probe> probe;
  ContractBrowser* browser = nullptr;  // owned by the toolkit
  Recorder handler;
};

inline Menu one_submenu(const std::string& title) {
  MenuItem item;
  item.kind = MenuItem::Kind::Normal;
  item.id = title + "-item";
  item.text = "Item";
  MenuItem submenu;
  submenu.kind = MenuItem::Kind::Submenu;
  submenu.id = title;
  submenu.text = title;
  submenu.items = {item};
  return Menu{title + "-menu", {submenu}};
}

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
    EXPECT_FALSE(toolkit->window_state(doomed));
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

TEST_P(ToolkitContract, CreationFlagsAreAppliedAndAnswered) {
  in_loop([&] {
    auto attributes = sized(320, 240);
    attributes.title = "flags";
    attributes.resizable = false;
    attributes.maximizable = false;
    attributes.minimizable = false;
    attributes.closable = false;
    attributes.decorations = false;
    attributes.always_on_top = true;
    const auto made = state(window(attributes));
    EXPECT_EQ(made.title, "flags");
    EXPECT_FALSE(made.resizable);
    EXPECT_FALSE(made.maximizable);
    EXPECT_FALSE(made.minimizable);
    EXPECT_FALSE(made.closable);
    EXPECT_FALSE(made.decorated);
    EXPECT_TRUE(made.always_on_top);

    const auto plain = state(window());
    EXPECT_TRUE(plain.resizable && plain.maximizable && plain.minimizable && plain.closable &&
                plain.decorated && plain.visible && plain.enabled);
    EXPECT_FALSE(plain.always_on_top);
  });
}

TEST_P(ToolkitContract, EachFlagSetterChangesWhatTheWindowAnswers) {
  const std::pair<WindowFlag, bool WindowState::*> flags[] = {
      {WindowFlag::Resizable, &WindowState::resizable},
      {WindowFlag::Maximizable, &WindowState::maximizable},
      {WindowFlag::Minimizable, &WindowState::minimizable},
      {WindowFlag::Closable, &WindowState::closable},
      {WindowFlag::Decorations, &WindowState::decorated},
      {WindowFlag::AlwaysOnTop, &WindowState::always_on_top},
      {WindowFlag::Enabled, &WindowState::enabled},
      {WindowFlag::Visible, &WindowState::visible},
  };
  in_loop([&] {
    const auto id = window();
    for (const auto& [flag, member] : flags) {
      for (bool value : {true, false, true}) {
        SCOPED_TRACE(testing::Message() << "flag " << static_cast<int>(flag) << " " << value);
        toolkit->change_window(id, window_change::Flag{flag, value});
        EXPECT_EQ(state(id).*member, value);
      }
    }
    toolkit->change_window(id, window_change::Title{"renamed"});
    EXPECT_EQ(state(id).title, "renamed");
  });
}

TEST_P(ToolkitContract, LimitsBoundTheWindowWithOrWithoutAWebView) {
  in_loop([&] {
    const auto bare = window(sized(400, 300));
    EXPECT_EQ(inner_size_becomes(bare, {400, 300}), (PhysicalSize{400, 300}));
    toolkit->change_window(bare, window_change::Limit{false, 500, 350});
    EXPECT_EQ(inner_size_becomes(bare, {500, 350}), (PhysicalSize{500, 350}));
    toolkit->change_window(bare, window_change::Size{{100, 100}});
    probe->settle();
    EXPECT_EQ(state(bare).inner_size, (PhysicalSize{500, 350}));
    toolkit->change_window(bare, window_change::Limit{true, 700, 500});
    toolkit->change_window(bare, window_change::Size{{900, 900}});
    EXPECT_EQ(inner_size_becomes(bare, {700, 500}), (PhysicalSize{700, 500}));
    // A limit removed lets the window go below it; the other limit stays.
    toolkit->change_window(bare, window_change::Limit{false, {}, {}});
    toolkit->change_window(bare, window_change::Size{{200, 150}});
    EXPECT_EQ(inner_size_becomes(bare, {200, 150}), (PhysicalSize{200, 150}));
    toolkit->change_window(bare, window_change::Size{{800, 800}});
    EXPECT_EQ(inner_size_becomes(bare, {700, 500}), (PhysicalSize{700, 500}));

    // The configured minimum holds with a web view inside, whose own size has no say.
    auto attributes = sized(500, 400);
    attributes.min_inner_size = LogicalSize{400, 300};
    const auto hosting = window(attributes);
    const auto view = webview(hosting);
    toolkit->change_webview(view, webview_change::Size{{50, 50}});
    toolkit->change_window(hosting, window_change::Size{{100, 100}});
    EXPECT_EQ(inner_size_becomes(hosting, {400, 300}), (PhysicalSize{400, 300}));
    toolkit->change_webview(view, webview_change::Size{{600, 500}});
    toolkit->change_window(hosting, window_change::Size{{450, 320}});
    EXPECT_EQ(inner_size_becomes(hosting, {450, 320}), (PhysicalSize{450, 320}));
    // A closed web view takes nothing with it.
    toolkit->change_webview(view, webview_change::Close{});
    toolkit->change_window(hosting, window_change::Size{{100, 100}});
    EXPECT_EQ(inner_size_becomes(hosting, {400, 300}), (PhysicalSize{400, 300}));
  });
}

TEST_P(ToolkitContract, APositionIsTheOuterCornerWhereTheClientMayPlaceWindows) {
  in_loop([&] {
    const auto id = window();
    toolkit->change_window(id, window_change::Position{{130, 70}});
    const PhysicalPosition expected =
        GetParam().places_windows ? PhysicalPosition{130, 70} : PhysicalPosition{0, 0};
    probe->wait([&] { return state(id).outer_position == expected; });
    EXPECT_EQ(state(id).outer_position, expected);
  });
}

TEST_P(ToolkitContract, WebviewBoundsAreExactInsideTheContentBelowTheMenuBar) {
  in_loop([&] {
    toolkit->set_application_menu(one_submenu("File"));
    const auto id = window(sized(400, 300));
    const auto view = webview(id);
    EXPECT_EQ(inner_size_becomes(id, {400, 300}), (PhysicalSize{400, 300}));
    const WebviewBounds fills{{0, 0}, {400, 300}};
    EXPECT_EQ(toolkit->webview_bounds(view), fills);
    EXPECT_TRUE(probe->wait([&] { return probe->drawn(view) == fills; })) << *probe->drawn(view);

    toolkit->change_webview(view, webview_change::Position{{10, 20}});
    toolkit->change_webview(view, webview_change::Size{{200, 100}});
    const WebviewBounds placed{{10, 20}, {200, 100}};
    EXPECT_EQ(toolkit->webview_bounds(view), placed);
    EXPECT_TRUE(probe->wait([&] { return probe->drawn(view) == placed; })) << *probe->drawn(view);

    // Not following: the window's size leaves the view alone.
    toolkit->change_webview(view, webview_change::AutoResize{false});
    toolkit->change_window(id, window_change::Size{{500, 400}});
    inner_size_becomes(id, {500, 400});
    EXPECT_EQ(toolkit->webview_bounds(view), placed);
    // Following: its edges keep their distance to the window's.
    toolkit->change_webview(view, webview_change::AutoResize{true});
    toolkit->change_window(id, window_change::Size{{600, 450}});
    inner_size_becomes(id, {600, 450});
    const WebviewBounds followed{{10, 20}, {300, 150}};
    EXPECT_EQ(toolkit->webview_bounds(view), followed);
    EXPECT_TRUE(probe->wait([&] { return probe->drawn(view) == followed; })) << *probe->drawn(view);

    // A menu of the window's own in place of the application's moves nothing in the content.
    EXPECT_EQ(probe->menu_bar(id), std::vector<std::string>{"File"});
    toolkit->set_window_menu(id, one_submenu("Own"));
    EXPECT_EQ(probe->menu_bar(id), std::vector<std::string>{"Own"});
    EXPECT_EQ(toolkit->webview_bounds(view), followed);
    toolkit->set_window_menu(id, std::nullopt);
    EXPECT_EQ(probe->menu_bar(id), std::vector<std::string>{"File"});
  });
}

TEST_P(ToolkitContract, WebviewVisibilityZoomAndBackgroundAreWhatWasAsked) {
  in_loop([&] {
    const auto view = webview(window());
    toolkit->change_webview(view, webview_change::Visible{false});
    EXPECT_FALSE(probe->look(view).visible);
    toolkit->change_webview(view, webview_change::Visible{true});
    EXPECT_TRUE(probe->look(view).visible);
    toolkit->change_webview(view, webview_change::Zoom{1.5});
    EXPECT_DOUBLE_EQ(probe->look(view).zoom, 1.5);
    toolkit->change_webview(view, webview_change::Background{Rgba{10, 20, 30, 255}});
    EXPECT_EQ(probe->look(view).background, (Rgba{10, 20, 30, 255}));
  });
}

TEST_P(ToolkitContract, APopupMenuIsShownOverItsWindow) {
  if (!GetParam().has_input) GTEST_SKIP() << "a popup needs a pointer";
  in_loop([&] {
    const auto id = window();
    probe->settle();
    toolkit->popup_menu(id, one_submenu("Context"), PhysicalPosition{5, 5});
    EXPECT_TRUE(probe->wait([&] { return probe->popup_shown(id); }));
  });
}

TEST_P(ToolkitContract, CursorIconAndVisibilityLastWhileThePointerMovesOverThePage) {
  in_loop([&] {
    const auto id = window();
    const auto view = webview(id);
    probe->settle();
    toolkit->change_window(id, window_change::Cursor{"crosshair"});
    probe->pointer_moves_over_page(view);
    EXPECT_EQ(probe->cursor(id), "crosshair");
    toolkit->change_window(id, window_change::Flag{WindowFlag::CursorVisible, false});
    probe->pointer_moves_over_page(view);
    EXPECT_EQ(probe->cursor(id), "none");
    toolkit->change_window(id, window_change::Flag{WindowFlag::CursorVisible, true});
    probe->pointer_moves_over_page(view);
    EXPECT_EQ(probe->cursor(id), "crosshair");
  });
}

TEST_P(ToolkitContract, AGrabKeepsThePointerInsideTheWindow) {
  if (!GetParam().places_windows) GTEST_SKIP() << "no pointer warp to check with (docs/desktop.md)";
  in_loop([&] {
    const auto id = window();
    probe->settle();
    EXPECT_FALSE(probe->pointer_stays_inside(id));
    toolkit->change_window(id, window_change::Flag{WindowFlag::CursorGrab, true});
    EXPECT_TRUE(probe->pointer_stays_inside(id));
    toolkit->change_window(id, window_change::Flag{WindowFlag::CursorGrab, false});
    EXPECT_FALSE(probe->pointer_stays_inside(id));
  });
}

TEST_P(ToolkitContract, UrgencyLastsUntilTheWindowGetsTheFocus) {
  if (!GetParam().has_input) GTEST_SKIP() << "the focus needs a keyboard";
  in_loop([&] {
    const auto first = window();
    const auto second = window();
    toolkit->change_window(second, window_change::Focus{});
    probe->wait([&] { return state(second).focused; });
    toolkit->change_window(first, window_change::Attention{true});
    EXPECT_TRUE(probe->urgent(first));
    toolkit->change_window(first, window_change::Focus{});
    EXPECT_TRUE(probe->wait([&] { return state(first).focused; }));
    EXPECT_TRUE(probe->wait([&] { return !probe->urgent(first); }));
  });
}

TEST_P(ToolkitContract, AWindowWithoutThemeOfItsOwnFollowsTheApplicationThenTheDesktop) {
  in_loop([&] {
    const auto id = window();
    const auto desktop = state(id).theme;
    const auto other = desktop == Theme::Dark ? Theme::Light : Theme::Dark;
    toolkit->set_theme(other);
    EXPECT_EQ(state(id).theme, other);
    toolkit->change_window(id, window_change::WindowTheme{desktop});
    EXPECT_EQ(state(id).theme, desktop);
    toolkit->change_window(id, window_change::WindowTheme{std::nullopt});
    EXPECT_EQ(state(id).theme, other);
    toolkit->set_theme(std::nullopt);
    EXPECT_EQ(state(id).theme, desktop);
  });
}

TEST_P(ToolkitContract, AboutShowsEveryFieldOfItsMetadata) {
  in_loop([&] {
    const auto id = window();
    AboutMetadata about;
    about.name = "Probe";
    about.version = "1.2.3";
    about.comments = "A comment";
    about.copyright = "Copyright line";
    about.authors = {"One Author", "Another"};
    about.license = "License text";
    about.website = "https://example.test/";
    about.website_label = "Home page";
    about.icon = Icon{std::vector<std::uint8_t>(4 * 4 * 4, 200), 4, 4};
    const auto shown = probe->choose_about(id, about);
    EXPECT_EQ(shown.name, about.name);
    EXPECT_EQ(shown.version, about.version);
    EXPECT_EQ(shown.comments, about.comments);
    EXPECT_EQ(shown.copyright, about.copyright);
    EXPECT_EQ(shown.authors, about.authors);
    EXPECT_EQ(shown.license, about.license);
    EXPECT_EQ(shown.website, about.website);
    EXPECT_EQ(shown.website_label, about.website_label);
    EXPECT_TRUE(shown.icon);
  });
}

TEST_P(ToolkitContract, ShowingTheApplicationBringsBackWhatItsHideHid) {
  in_loop([&] {
    const auto shown = window();
    const auto hidden_before = window();
    toolkit->change_window(hidden_before, window_change::Flag{WindowFlag::Visible, false});
    toolkit->set_application_visible(false);
    EXPECT_FALSE(state(shown).visible);
    toolkit->set_application_visible(true);
    EXPECT_TRUE(state(shown).visible);
    EXPECT_FALSE(state(hidden_before).visible);
  });
}

TEST_P(ToolkitContract, DockVisibilityReachesWindowsCreatedLaterAndKeepsTheirOwnChoice) {
  in_loop([&] {
    const auto before = window();
    auto skipping = sized(320, 240);
    skipping.skip_taskbar = true;
    const auto own = window(skipping);
    EXPECT_TRUE(probe->in_taskbar(before));
    EXPECT_FALSE(probe->in_taskbar(own));
    toolkit->set_dock_visibility(false);
    const auto later = window();
    EXPECT_FALSE(probe->in_taskbar(before));
    EXPECT_FALSE(probe->in_taskbar(later));
    toolkit->set_dock_visibility(true);
    EXPECT_TRUE(probe->in_taskbar(before));
    EXPECT_TRUE(probe->in_taskbar(later));
    EXPECT_FALSE(probe->in_taskbar(own));
  });
}

TEST_P(ToolkitContract, APermissionIsWhatTheBrowserHandlerDecidesOrTheUserAnswersItsPrompt) {
  in_loop([&] {
    const auto denying = window();
    const auto denied_page = site_webview(denying, "denied");
    std::optional<bool> denied;
    probe->page_asks_for_notifications(denied_page, [&](bool granted) { denied = granted; });
    ASSERT_TRUE(probe->wait([&] { return denied.has_value(); }));
    EXPECT_FALSE(*denied);
    ASSERT_EQ(browser->decided.size(), 1u);
    EXPECT_EQ(browser->decided[0].permission, Permission::Notifications);
    EXPECT_EQ(browser->decided[0].page_url, toolkit->webview_url(denied_page));
    EXPECT_EQ(browser->decided[0].origin, std::nullopt);

    browser->decision = PermissionDecision::Ask;
    const auto asking = window();
    const auto asking_page = site_webview(asking, "asked");
    std::optional<bool> allowed;
    probe->page_asks_for_notifications(asking_page, [&](bool granted) { allowed = granted; });
    std::optional<std::string> question;
    ASSERT_TRUE(probe->wait([&] { return (question = probe->prompt(asking)).has_value(); }));
    EXPECT_EQ(*question, "May it notify?");
    EXPECT_FALSE(allowed.has_value());  // the page waits for the user
    probe->answer_prompt(asking, true);
    ASSERT_TRUE(probe->wait([&] { return allowed.has_value(); }));
    EXPECT_TRUE(*allowed);
    EXPECT_THAT(browser->answers, ElementsAre(std::pair(Permission::Notifications, true)));
    EXPECT_FALSE(probe->prompt(asking).has_value());
  });
}

TEST_P(ToolkitContract, ADownloadLandsInTheFileTheBrowserHandlerReserved) {
  char folder[] = "/tmp/toolkit-contract-XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  browser->download_folder = folder;
  const std::string kept = std::string(folder) + "/kept-report.txt";
  auto content = [&] {
    std::ifstream file(kept, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  std::optional<std::string> page;
  in_loop([&] {
    const auto view = site_webview(window(), "files");
    probe->page_saves(view, "report.txt", "quarterly figures");
    EXPECT_TRUE(probe->wait([&] { return content() == "quarterly figures"; }, 10)) << content();
    page = toolkit->webview_url(view);
  });
  ASSERT_EQ(browser->allowed_downloads.size(), 1u);
  EXPECT_EQ(browser->allowed_downloads[0].page_url, page);
  EXPECT_THAT(browser->suggested_names, ElementsAre("report.txt"));
  std::filesystem::remove_all(folder);
}

}  // namespace ombrel::platform::contract

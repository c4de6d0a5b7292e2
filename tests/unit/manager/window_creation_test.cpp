#include <gmock/gmock.h>

#include <atomic>
#include <string>
#include <thread>

#include "ombrel/manager/label.h"
#include "ombrel/manager/placement.h"
#include "ombrel/manager/window_creation.h"
#include "ombrel/platform/platform_values.h"
#include "ombrel/scripts/scripts.h"
#include "support/test_app.h"
#include "support/matchers.h"

namespace ombrel {
namespace {

using platform::LogicalPosition;
using platform::LogicalSize;
using platform::Monitor;
using testing::TestApp;
using testing::product_context_json;

TEST(Label, AcceptsLettersAndDigitsOfAnyScriptAndFourMarks) {
  // The last label is an Arabic-Indic digit, so a check limited to ASCII 0-9 would refuse it.
  for (const char* label : {"main", "a-b/c:d_e", "главное", "窓2", "٣"}) {
    EXPECT_TRUE(is_valid_label(label)) << label;
  }
  // The byte 0xFF cannot occur in well-formed UTF-8, so text that does not decode is refused
  // rather than let through as a foreign letter.
  for (const char* label : {"with space", "dot.ted", "quote\"", "\xff"}) {
    EXPECT_FALSE(is_valid_label(label)) << label;
  }
}

// The path is dropped and a written port is kept. A custom scheme keeps its host, while URLs
// without a host and text that does not parse both give the string "null", not an empty one.
TEST(WindowOrigin, IsSchemeHostAndExplicitPort) {
  struct Case {
    const char* url;
    const char* origin;
  } cases[] = {
      {"https://app.varnek.io/home", "https://app.varnek.io"},
      {"http://127.0.0.1:47801/home", "http://127.0.0.1:47801"},
      {"ombrel://localhost/index.html", "ombrel://localhost"},
      {"data:text/html,hi", "null"},
      {"about:blank", "null"},
      {"not a url", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(window_origin(c.url), c.origin) << c.url;
}

// The work area equals the full size, so no space is reserved for a taskbar. A test that moves a
// monitor must set position and work_position together.
Monitor monitor(std::uint32_t width, std::uint32_t height, double scale = 1.0) {
  Monitor m;
  m.size = m.work_size = {width, height};
  m.scale_factor = scale;
  return m;
}

// Centring halves the free space, which is negative for a window larger than the monitor: (1000 -
// 1280) / 2 = -140 and (700 - 800) / 2 = -50.
TEST(Placement, CentringALargeWindowGivesNegativeOffsetsUnlessOverflowPreventionShrinksIt) {
  const std::vector<Monitor> monitors{monitor(1000, 700)};
  PlacementRequest request;
  request.inner_size = LogicalSize{1280, 800};
  request.center = true;
  auto placed = place_window(request, monitors, monitors[0]);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->position, (LogicalPosition{-140, -50}));
  EXPECT_EQ(placed->inner_size, (LogicalSize{1280, 800}));

  // A zero margin still turns the limit on; only an unset margin leaves the size alone.
  request.overflow_margin = platform::PhysicalSize{0, 0};
  placed = place_window(request, monitors, monitors[0]);
  EXPECT_EQ(placed->position, (LogicalPosition{0, 0}));
  EXPECT_EQ(placed->inner_size, (LogicalSize{1000, 700}));

  // The margin comes off the monitor before the size is limited: 1000 - 100 = 900 and 700 - 50 =
  // 650. Centring then uses the reduced size, (1000 - 900) / 2 = 50 and (700 - 650) / 2 = 25, so
  // the margin is split between both sides.
  request.overflow_margin = platform::PhysicalSize{100, 50};
  placed = place_window(request, monitors, monitors[0]);
  EXPECT_EQ(placed->inner_size, (LogicalSize{900, 650}));
  EXPECT_EQ(placed->position, (LogicalPosition{50, 25}));
}

TEST(Placement, UsesTheMonitorHoldingThePositionWithItsScaleAndSkipsWhenNoneDoes) {
  auto left = monitor(1000, 1000);
  auto right = monitor(2000, 2000, 2.0);
  right.position = right.work_position = {1000, 0};
  const std::vector<Monitor> monitors{left, right};
  PlacementRequest request;
  request.inner_size = LogicalSize{400, 300};
  // The minimum raises the width from 400 to 500; its zero height leaves 300 as it is.
  request.min_size = LogicalSize{500, 0};
  request.center = true;
  request.position = LogicalPosition{1100, 10};  // physical 2200 on the right monitor only
  // With center set, the position only selects the monitor. The physical x is 1000 + (2000 - 1000)
  // / 2 = 1500 and y is (2000 - 600) / 2 = 700; divided by the scale of 2 they give 750 and 350.
  auto placed = place_window(request, monitors, left);
  ASSERT_TRUE(placed);
  // 500 x 300 logical is 1000 x 600 physical, centred in 2000 x 2000 from x = 1000.
  EXPECT_EQ(placed->position, (LogicalPosition{750, 350}));
  // Passing `left` as the third argument does not make it a fallback for a position that lies on
  // no monitor.
  request.position = LogicalPosition{5000, 5000};
  EXPECT_FALSE(place_window(request, monitors, left));
}

TEST(PrepareWebview, InstallsTheScriptsOfTheMainWindowInTheirOrder) {
  TestApp app(product_context_json());
  const auto& context = app.handle().manager().context();
  auto pending = pending_webview_from_config(context.config.app.windows[0]);
  ASSERT_THAT(pending, IsOk());
  ASSERT_THAT(prepare_webview(app.handle(), *pending), IsOk());

  const auto os = platform::current().os_name;
  auto wrap = [](std::string script) { return "(function () { " + script + " })();"; };
  std::vector<std::string> expected{
      std::string(scripts::source::bootstrap()),
      app.handle().manager().webviews.transport_script,
      scripts::metadata_script("main", "main"),
      scripts::init_bundle(false, os, false),
      wrap(scripts::path_constants_script()),
      wrap(scripts::event_plugin_script()),
      wrap(scripts::drag_script(os)),
  };
  if (platform::current().print_override)
    expected.push_back(wrap(std::string(scripts::source::print())));
  std::vector<std::string> sources;
  for (const auto& script : pending->attributes.init_scripts) {
    EXPECT_TRUE(script.main_frame_only);
    sources.push_back(script.source);
  }
  EXPECT_EQ(sources, expected);
  EXPECT_EQ(pending->attributes.url, "https://app.varnek.io/home");
  EXPECT_EQ(pending->attributes.user_agent, "Varnek-Desktop/1.3.0");
}

TEST(PrepareWebview, NoPageIsLoadedFromTheIpcScheme) {
  TestApp app(product_context_json());
  auto pending =
      pending_webview_from_config(app.handle().manager().context().config.app.windows[0]);
  ASSERT_THAT(pending, IsOk());
  ASSERT_THAT(prepare_webview(app.handle(), *pending), IsOk());
  const auto& navigate = pending->attributes.navigation_handler;
  ASSERT_TRUE(navigate);
  EXPECT_FALSE(navigate("ipc://localhost/plugin%3Aapp%7Cversion"));
  EXPECT_TRUE(navigate("https://app.varnek.io/settings"));
  EXPECT_TRUE(navigate("ombrel://localhost/index.html"));
}

TEST(PrepareWebview, ZoomHotkeysAddTheZoomScriptLastAndAnAppPathLoadsFromTheAppOrigin) {
  TestApp app(product_context_json());
  auto config = config::WindowConfig::from_json(
      {{"label", "second"}, {"url", "docs/page.html"}, {"zoomHotkeysEnabled", true}});
  ASSERT_THAT(config, IsOk());
  auto pending = pending_webview_from_config(*config);
  ASSERT_THAT(pending, IsOk());
  ASSERT_THAT(prepare_webview(app.handle(), *pending), IsOk());
  // A relative path is resolved against the app's own origin, unlike the absolute URL of the main
  // window.
  EXPECT_EQ(pending->attributes.url, "ombrel://localhost/docs/page.html");
  EXPECT_EQ(pending->attributes.init_scripts.back().source,
            scripts::zoom_script(platform::current().os_name));
}

TEST(CreateWindow, RefusesDuplicateAndInvalidLabelsAndDataUrlsLeavingTheFirstWindowAlone) {
  TestApp app(product_context_json());
  auto config = app.handle().config().app.windows[0];
  ASSERT_THAT(create_window_with_webview(app.handle(), config), IsOk());
  // Kept to compare identity: a refused duplicate must leave this same window registered, not an
  // equal replacement.
  const auto first = app.handle().get_window("main");

  EXPECT_THAT(create_window_with_webview(app.handle(), config),
              FailsWith("a webview with label `main` already exists"));
  EXPECT_EQ(app.handle().get_window("main"), first);

  // Each refused config differs from the valid one only in the fields set here, so the error can
  // have no other cause.
  auto bad = config;
  bad.label = "bad label";
  EXPECT_THAT(create_window_with_webview(app.handle(), bad), FailsWith(std::string(kInvalidLabel)));

  auto data = config;
  data.label = "data";
  data.url = config::CustomProtocolUrl{"data:text/html,hi"};
  EXPECT_THAT(create_window_with_webview(app.handle(), data),
              FailsWith("data URLs are not supported without the `webview-data-url` feature."));

  auto orphan = config;
  orphan.label = "child";
  orphan.parent = "nobody";
  EXPECT_THAT(create_window_with_webview(app.handle(), orphan), FailsWith("window not found"));
  EXPECT_EQ(app.toolkit().windows().size(), 1u);
}

// Both fields are wrong at once, which pins the order of the checks.
TEST(CreateWindow, ALabelErrorComesBeforeTheDataUrlError) {
  TestApp app(product_context_json());
  auto config = app.handle().config().app.windows[0];
  config.label = "bad label";
  config.url = config::CustomProtocolUrl{"data:text/html,hi"};
  EXPECT_THAT(create_window_with_webview(app.handle(), config),
              FailsWith(std::string(kInvalidLabel)));
}

// The duplicate check and the insert are one step: of two creations of one label racing from
// two threads, exactly one succeeds.
TEST(CreateWindow, OfTwoRacingCreationsOfOneLabelExactlyOneSucceeds) {
  TestApp app(product_context_json());
  auto config = app.handle().config().app.windows[0];
  for (int round = 0; round < 50; ++round) {
    // A fresh label each round keeps windows of earlier rounds from deciding the race.
    config.label = "race" + std::to_string(round);
    std::atomic<int> created{0};
    // Both threads spin on this flag, so their calls start close together instead of one finishing
    // while the other is being spawned.
    std::atomic<bool> go{false};
    auto attempt = [&] {
      while (!go) std::this_thread::yield();
      if (create_window_with_webview(app.handle(), config)) ++created;
    };
    std::thread first(attempt), second(attempt);
    go = true;
    first.join();
    second.join();
    EXPECT_EQ(created, 1) << config.label;
  }
  // The native creations were queued by the worker threads. Fifty windows for fifty rounds shows
  // that the losing calls queued nothing.
  app.toolkit().drain();
  EXPECT_EQ(app.toolkit().windows().size(), 50u);
}

TEST(CreateWindow, AToolkitFailureRegistersNothing) {
  TestApp app(product_context_json());
  auto config = app.handle().config().app.windows[0];
  app.toolkit().set_fail_webview_creation("no web process");
  EXPECT_THAT(create_window_with_webview(app.handle(), config),
              FailsWith("failed to create webview: no web process"));
  EXPECT_EQ(app.handle().get_window("main"), nullptr);
  EXPECT_EQ(app.handle().get_webview("main"), nullptr);
  EXPECT_TRUE(app.toolkit().windows().empty());

  // The first fault is cleared so that the window step fails by itself. Reusing the label also
  // shows it was released: otherwise the error would be the duplicate one.
  app.toolkit().set_fail_webview_creation(std::nullopt);
  app.toolkit().set_fail_window_creation(true);
  EXPECT_THAT(create_window_with_webview(app.handle(), config),
              FailsWith("failed to create window"));
  EXPECT_EQ(app.handle().get_window("main"), nullptr);
}

// Between registration (at once) and native creation (queued) the web view exists without a
// native one: a script evaluated then used to be dropped.
TEST(Webview, AScriptEvaluatedBeforeTheNativeWebViewExistsRunsOnceItDoes) {
  TestApp app(product_context_json());
  auto config = app.handle().config().app.windows[0];
  // Creating from a worker thread is what leaves the native step queued; it stays queued after the
  // join until drain() runs.
  std::thread worker([&] {
    ASSERT_THAT(create_window_with_webview(app.handle(), config), IsOk());
    auto webview = app.handle().get_webview("main");
    ASSERT_TRUE(webview);
    EXPECT_FALSE(webview->native());
    webview->eval("from the worker");
  });
  worker.join();
  // On the main thread too, while the creation is still queued.
  app.handle().get_webview("main")->eval("from the main thread");
  EXPECT_TRUE(app.toolkit().webviews().empty());

  app.toolkit().drain();
  // Both scripts are kept, but the order is not that of the calls: the one from the main thread
  // was issued second and runs first.
  ASSERT_EQ(app.toolkit().webviews().size(), 1u);
  EXPECT_THAT(app.toolkit().webviews().begin()->second.evaluated,
              ::testing::ElementsAre("from the main thread", "from the worker"));
}

}  // namespace
}  // namespace ombrel

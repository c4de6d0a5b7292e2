/*
 * Sends window plugin commands as the page in "main" would and checks the replies, the changes
 * recorded by the headless toolkit and the launcher entry. The fixture sets up one monitor with a
 * scale factor of 2 before it opens the windows "main" and "other", so logical values come out
 * doubled. Most tests send a command with call() and then read either its reply or the newest
 * recorded change with last(). Values that cannot be read are expected to give an error that names
 * the argument, the command and the reason.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ombrel/manager/label.h"
#include "ombrel/window/page_values.h"
#include "support/test_app.h"

namespace ombrel {
namespace {

using ipc::Json;
using platform::WindowChange;
namespace change = platform::window_change;

// The commands the tests send, with the same prefix that call() adds. A test for another command
// needs its name here too. The list also holds set_overlay_icon, which the plugin does not serve.
std::vector<std::string> window_commands() {
  std::vector<std::string> commands;
  for (const char* name : {"inner_size",
                           "outer_position",
                           "is_maximized",
                           "is_resizable",
                           "set_size",
                           "set_position",
                           "set_resizable",
                           "set_background_color",
                           "set_cursor_icon",
                           "set_effects",
                           "set_title_bar_style",
                           "set_min_size",
                           "toggle_maximize",
                           "internal_toggle_maximize",
                           "set_badge_count",
                           "set_progress_bar",
                           "set_overlay_icon",
                           "title",
                           "set_title",
                           "get_all_windows",
                           "create",
                           "current_monitor"}) {
    commands.push_back(std::string("plugin:window|") + name);
  }
  return commands;
}

// Each test gets a new application, so changes and window states do not carry over from one test
// to the next.
class WindowPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app = std::make_unique<testing::TestApp>(testing::local_context(window_commands()));
    platform::Monitor monitor;
    monitor.name = "double";
    // The work area is the whole monitor, which is why both sizes are the same in the
    // current_monitor reply.
    monitor.size = monitor.work_size = {3840, 2160};
    monitor.scale_factor = 2;
    m_app->toolkit().set_monitors({monitor});
    m_main = m_app->open("main");
    m_app->open("other");
  }

  // The caller is the web view of "main", so a command without a label acts on that window.
  std::string call(const std::string& command, const Json& payload = Json::object()) {
    return m_app->call_local(*m_main, "plugin:window|" + command, payload);
  }
  // The label must belong to an open window, because the result of get_window is used without a
  // check.
  const platform::headless::WindowRecord& record(const std::string& label) {
    return m_app->toolkit().windows().at(*m_app->handle().get_window(label)->native());
  }
  // Looks at the newest change only, and std::get throws if that is of another type. It therefore
  // has to be read right after the command it belongs to, before another one records something.
  template <class T>
  const T& last(const std::string& label = "main") {
    const auto& changes = record(label).changes;
    EXPECT_FALSE(changes.empty());
    return std::get<T>(changes.back());
  }

  std::unique_ptr<testing::TestApp> m_app;
  std::shared_ptr<Webview> m_main;
};

// The title is set through an empty label and read back without one, which shows that both name
// the caller's window. The title given to "other" stays separate.
TEST_F(WindowPlugin, LabelsNameAnyWindowAndEmptyOrNoneNameTheCallersOwn) {
  EXPECT_EQ(call("set_title", {{"label", "other"}, {"value", "Other"}}), "ok null");
  EXPECT_EQ(call("set_title", {{"label", ""}, {"value", "Own"}}), "ok null");
  EXPECT_EQ(call("title", {{"label", "other"}}), "ok \"Other\"");
  EXPECT_EQ(call("title"), "ok \"Own\"");
  EXPECT_EQ(call("title", {{"label", "nobody"}}), "error \"window not found\"");
  EXPECT_EQ(call("set_title", {{"label", "nobody"}, {"value", "x"}}), "error \"window not found\"");
}

TEST_F(WindowPlugin, LogicalGeometryIsScaledAndResultsArePhysical) {
  // At a scale of 2 the logical 400 by 300.5 becomes 800 by 601 physical pixels, so a fractional
  // logical size can still give whole pixels.
  EXPECT_EQ(call("set_size", {{"value", {{"Logical", {{"width", 400}, {"height", 300.5}}}}}}),
            "ok null");
  EXPECT_EQ(call("inner_size"), "ok {\"width\":800,\"height\":601}");
  // Physical values are taken as they are, without scaling, and a position may be negative.
  EXPECT_EQ(call("set_position", {{"value", {{"Physical", {{"x", -20}, {"y", 30}}}}}}), "ok null");
  EXPECT_EQ(call("outer_position"), "ok {\"x\":-20,\"y\":30}");
  // The complete text is compared, so the order of the keys and the "2.0" form of the scale factor
  // are part of what is checked.
  EXPECT_EQ(call("current_monitor"),
            "ok {\"name\":\"double\",\"size\":{\"width\":3840,\"height\":2160},"
            "\"position\":{\"x\":0,\"y\":0},\"workArea\":{\"position\":{\"x\":0,\"y\":0},"
            "\"size\":{\"width\":3840,\"height\":2160}},\"scaleFactor\":2.0}");

  // Each row breaks one rule: a single unit key, a known unit, whole numbers for physical values,
  // and both coordinates present. The reason is quoted through Json::dump because some of the
  // texts come back inside a JSON string.
  struct Case {
    Json value;
    std::string reason;
  } refused[] = {
      {{{"Physical", {{"x", 1}, {"y", 2}}}, {"Logical", {{"x", 1}, {"y", 2}}}},
       "invalid length 2, expected map with a single key"},
      {{{"Device", {{"x", 1}, {"y", 2}}}},
       "unknown variant `Device`, expected `Physical` or `Logical`"},
      {{{"Physical", {{"x", 1.5}, {"y", 2}}}}, "invalid type: floating point `1.5`, expected i32"},
      {{{"Physical", {{"x", 1}}}}, "missing field `y`"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(
        call("set_position", {{"value", c.value}}),
        "error " + Json("invalid args `value` for command `set_position`: " + c.reason).dump())
        << c.value;
  }
}

// In the three-digit form each digit is doubled, so 0f0 means 00 ff 00, or 0, 255, 0. Spaces
// around the text are ignored and the "#" is optional. Without a fourth part the alpha is 255; the
// hex 80 in the third row gives 128.
TEST_F(WindowPlugin, ColoursAreReadFromHexTextsArraysAndObjects) {
  struct Case {
    Json value;
    std::optional<platform::Rgba> color;
  } cases[] = {
      {"0f0", platform::Rgba{0, 255, 0, 255}},
      {" #00ff00 ", platform::Rgba{0, 255, 0, 255}},
      {"#ff000080", platform::Rgba{255, 0, 0, 128}},
      {Json::array({0, 255, 0}), platform::Rgba{0, 255, 0, 255}},
      {Json::array({1, 2, 3, 4}), platform::Rgba{1, 2, 3, 4}},
      {{{"red", 1}, {"green", 2}, {"blue", 3}}, platform::Rgba{1, 2, 3, 255}},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(call("set_background_color", {{"value", c.value}}), "ok null") << c.value;
    // A null value is still recorded as a change, but one that holds no colour.
    EXPECT_EQ(last<change::Background>().color, c.color) << c.value;
  }
  // Four digits are refused, although they could be read as a short form with alpha.
  EXPECT_EQ(call("set_background_color", {{"value", "#0f08"}}),
            "error \"invalid args `value` for command `set_background_color`: Invalid hex color "
            "length, must be either 3, 6 or 8, for example: #fff, #ffffff, or #ffffffff\"");
}

// Icon names are matched without regard to case, as ZOOMIN and nwseresize show. The table is not a
// list of cursor names: "hand" gives "pointer", while "pointer" itself is unknown as an icon and
// gives "default".
TEST_F(WindowPlugin, CursorIconsBecomeGdkCursorNamesAndUnknownNamesTheDefault) {
  struct Case {
    const char* icon;
    const char* gdk;
  } cases[] = {
      {"NotAllowed", "not-allowed"}, {"hand", "pointer"},           {"pointer", "default"},
      {"EwResize", "ew-resize"},     {"ZOOMIN", "zoom-in"},         {"contextMenu", "context-menu"},
      {"arrow", "default"},          {"nwseresize", "nwse-resize"}, {"", "default"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window::gdk_cursor_name(c.icon), c.gdk) << c.icon;
  }
  // The same mapping is checked once through the command, so the toolkit receives the converted
  // name.
  EXPECT_EQ(call("set_cursor_icon", {{"value", "NotAllowed"}}), "ok null");
  EXPECT_EQ(last<change::Cursor>().name, "not-allowed");
  // An unknown name falls back to the default, but a value that is not a string is an error.
  EXPECT_EQ(call("set_cursor_icon", {{"value", 5}}),
            "error \"invalid args `value` for command `set_cursor_icon`: invalid type: integer "
            "`5`, expected a string\"");
}

TEST_F(WindowPlugin, EffectsAreValidatedAndRecordedAndTitleBarStylesReadInLowerCase) {
  ASSERT_EQ(call("set_effects", {{"value", {{"effects", {"mica", "sidebar"}}, {"radius", 4}}}}),
            "ok null");
  // This refers to an entry in the record's list of changes, so it is read completely before the
  // next command adds to that list.
  const auto& effects = last<change::Effects>().effects;
  ASSERT_TRUE(effects);
  EXPECT_THAT(effects->effects, ::testing::ElementsAre("mica", "sidebar"));
  EXPECT_EQ(effects->radius, 4);
  // Null takes the effects away: the change is recorded, with nothing in it.
  EXPECT_EQ(call("set_effects", {{"value", nullptr}}), "ok null");
  EXPECT_FALSE(last<change::Effects>().effects);

  // The count is taken before the two refused calls, to show that a value which fails validation
  // never reaches the window.
  const auto changes = record("main").changes.size();
  EXPECT_THAT(call("set_effects", {{"value", Json::object()}}),
              ::testing::HasSubstr("missing field `effects`"));
  EXPECT_THAT(call("set_effects", {{"value", {{"effects", {"glass"}}}}}),
              ::testing::HasSubstr("unknown variant `glass`"));
  EXPECT_EQ(record("main").changes.size(), changes);

  // The text is compared in lower case, so "Overlay" is recognised. A style that is not known,
  // such as "hidden", becomes Visible and gives no error.
  struct Case {
    const char* text;
    platform::TitleBarStyle style;
  } styles[] = {{"Overlay", platform::TitleBarStyle::Overlay},
                {"transparent", platform::TitleBarStyle::Transparent},
                {"hidden", platform::TitleBarStyle::Visible}};
  for (const auto& c : styles) {
    ASSERT_EQ(call("set_title_bar_style", {{"value", c.text}}), "ok null");
    EXPECT_EQ(last<change::TitleBar>().style, c.style) << c.text;
  }
}

// The steps build on each other. With resizing off, the internal toggle replies "ok null" but
// changes nothing, while toggle_maximize works both ways. The window is brought back to its normal
// size before resizing is allowed again, so the final "true" can only come from the internal
// toggle.
TEST_F(WindowPlugin, InternalToggleLeavesAFixedSizeWindowAloneWhileToggleMaximizesIt) {
  ASSERT_EQ(call("set_resizable", {{"value", false}}), "ok null");
  EXPECT_EQ(call("internal_toggle_maximize"), "ok null");
  EXPECT_EQ(call("is_maximized"), "ok false");
  EXPECT_EQ(call("toggle_maximize"), "ok null");
  EXPECT_EQ(call("is_maximized"), "ok true");
  EXPECT_EQ(call("toggle_maximize"), "ok null");
  EXPECT_EQ(call("is_maximized"), "ok false");
  ASSERT_EQ(call("set_resizable", {{"value", true}}), "ok null");
  EXPECT_EQ(call("internal_toggle_maximize"), "ok null");
  EXPECT_EQ(call("is_maximized"), "ok true");
}

// The logical 100 by 50 is stored as 200 by 100 at the scale of 2. Null records another limit with
// both sides empty, and its maximum flag stays false, so it concerns the minimum size.
TEST_F(WindowPlugin, ANullMinimumSizeRemovesTheLimit) {
  ASSERT_EQ(call("set_min_size", {{"value", {{"Logical", {{"width", 100}, {"height", 50}}}}}}),
            "ok null");
  EXPECT_EQ(last<change::Limit>().width, 200u);
  EXPECT_EQ(last<change::Limit>().height, 100u);
  ASSERT_EQ(call("set_min_size", {{"value", nullptr}}), "ok null");
  EXPECT_FALSE(last<change::Limit>().maximum);
  EXPECT_FALSE(last<change::Limit>().width);
  EXPECT_FALSE(last<change::Limit>().height);
}

TEST_F(WindowPlugin, BadgeAndProgressReachTheApplicationsLauncherEntry) {
  // The reference is taken once and read after each command, so the expectations see the launcher
  // entry as it is updated in place.
  const auto& launcher = m_app->toolkit().launcher();
  EXPECT_EQ(call("set_badge_count", {{"value", 7}}), "ok null");
  EXPECT_EQ(launcher.app_id, "io.varnek.desktop.desktop");
  EXPECT_EQ(launcher.count, 7);
  // Null removes the count; it does not set it to zero.
  EXPECT_EQ(call("set_badge_count", {{"value", nullptr}}), "ok null");
  EXPECT_FALSE(launcher.count);
  EXPECT_THAT(call("set_badge_count", {{"value", 1.5}}),
              ::testing::HasSubstr("invalid type: floating point `1.5`, expected i64"));

  // Progress arrives as a percentage and is stored as a fraction: 40 becomes 0.4. The status
  // "none" clears it.
  EXPECT_EQ(call("set_progress_bar", {{"value", {{"status", "normal"}, {"progress", 40}}}}),
            "ok null");
  EXPECT_EQ(launcher.progress, 0.4);
  EXPECT_EQ(call("set_progress_bar", {{"value", {{"status", "none"}}}}), "ok null");
  EXPECT_FALSE(launcher.progress);
  // A negative progress and an unknown status are both refused with a reason.
  EXPECT_THAT(call("set_progress_bar", {{"value", {{"progress", -1}}}}),
              ::testing::HasSubstr("invalid value: integer `-1`"));
  EXPECT_THAT(call("set_progress_bar", {{"value", {{"status", "busy"}}}}),
              ::testing::HasSubstr("unknown variant `busy`"));
}

// A window made this way is listed and has a title, but no web view exists under its label. The
// label must be free and well formed: a second "plain" is refused, and so is a label with a dot in
// it.
TEST_F(WindowPlugin, CreateMakesAWindowWithoutAWebViewUnderAFreeLabel) {
  EXPECT_EQ(call("create", {{"options", {{"label", "plain"}, {"title", "Plain"}}}}), "ok null");
  EXPECT_EQ(call("title", {{"label", "plain"}}), "ok \"Plain\"");
  EXPECT_EQ(m_app->handle().get_webview("plain"), nullptr);
  EXPECT_THAT(call("get_all_windows"), ::testing::HasSubstr("\"plain\""));
  EXPECT_EQ(call("create", {{"options", {{"label", "plain"}}}}),
            "error \"a window with label `plain` already exists\"");
  EXPECT_EQ(call("create", {{"options", {{"label", "no.dots"}}}}),
            "error " + Json(std::string(kInvalidLabel)).dump());
}

// The name is in the fixture's list of commands, yet the reply is that the command was not found.
TEST_F(WindowPlugin, TheOverlayIconIsNotServed) {
  EXPECT_EQ(call("set_overlay_icon", {{"value", nullptr}}),
            "error \"Command set_overlay_icon not found\"");
}

}  // namespace
}  // namespace ombrel

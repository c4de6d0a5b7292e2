/*
 * Sends webview plugin commands as the page in the "main" web view would, and compares the reply
 * text with what the headless toolkit recorded. The fixture opens "main", adds two windows without
 * a web view of their own and places the web view "loose" in the first of them. A reply is "ok" or
 * "error" followed by JSON. Commands with a label act on the web view it names, the others on the
 * caller. The last test asks the plugin for its script directly and needs no application.
 */
#include "ombrel/webview/webview_plugin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ombrel/ipc/channel.h"
#include "ombrel/manager/window_creation.h"
#include "ombrel/scripts/source.h"
#include "support/test_app.h"

namespace ombrel {
namespace {

using ipc::Json;
namespace change = platform::webview_change;

// These are the full names that call() sends, given to the test context up front. Names the plugin
// does not serve are listed as well, for the test of their error replies.
std::vector<std::string> webview_commands() {
  std::vector<std::string> commands;
  for (const char* name :
       {"reparent", "get_all_webviews", "set_webview_zoom", "print", "webview_size",
        "set_webview_size", "create_webview", "internal_toggle_devtools", "webview_close"}) {
    commands.push_back(std::string("plugin:webview|") + name);
  }
  return commands;
}

class WebviewPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app = std::make_unique<testing::TestApp>(testing::local_context(webview_commands()));
    m_main = m_app->open("main");
    // Two windows of their own, one holding a web view that is not its window's one unit.
    config::WindowConfig plain;
    for (const char* label : {"plain-a", "plain-b"}) {
      plain.label = label;
      ASSERT_TRUE(create_window(handle(), plain));
    }
    // The web view is put together by hand in three steps: the object is registered, a native view
    // is created in the window, and its id is stored. record() finds the toolkit's entry through
    // that id, so it works only after the last step.
    m_loose = std::make_shared<Webview>("loose", "plain-a", m_app->toolkit());
    ASSERT_TRUE(handle().manager().webviews.registry.insert(m_loose));
    auto native = m_app->toolkit().create_webview(*handle().get_window("plain-a")->native(), {});
    ASSERT_TRUE(native);
    m_loose->set_native(*native);
  }

  const AppHandle& handle() { return m_app->handle(); }
  // The call comes from "main" whatever the payload says, which is why a payload without a label
  // acts on that web view.
  std::string call(const std::string& command, const Json& payload = Json::object()) {
    return m_app->call_local(*m_main, "plugin:webview|" + command, payload);
  }
  // Throws if the toolkit has no entry for the native id. The entry is still there after a close,
  // which the close test depends on.
  const platform::headless::WebviewRecord& record(const Webview& webview) {
    return m_app->toolkit().webviews().at(*webview.native());
  }

  std::unique_ptr<testing::TestApp> m_app;
  std::shared_ptr<Webview> m_main;
  // Holding the pointer here keeps the object usable after the close command has taken it out of
  // the registry.
  std::shared_ptr<Webview> m_loose;
};

// The rows share one application and run in order: "loose" stays in plain-a until the fifth row
// moves it. An unknown window gives "ok null" and moves nothing, even for "main", while a window
// opened with its web view can neither give it up nor take in another.
TEST_F(WebviewPlugin, ReparentMovesOnlyBetweenWindowsThatAreNotWebviewWindows) {
  struct Case {
    const char* label;
    const char* window;
    const char* reply;
    const char* owner_after;  // of the web view named by `label`
  } cases[] = {
      {"loose", "nowhere", "ok null", "plain-a"},
      {"main", "nowhere", "ok null", "main"},
      {"main", "plain-b", "error \"cannot reparent when using a WebviewWindow\"", "main"},
      {"loose", "main", "error \"cannot reparent when using a WebviewWindow\"", "plain-a"},
      {"loose", "plain-b", "ok null", "plain-b"},
      {"nobody", "plain-b", "error \"webview not found\"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " -> " + c.window);
    EXPECT_EQ(call("reparent", {{"label", c.label}, {"window", c.window}}), c.reply);
    // A null owner marks the row whose label names no web view, so there is nothing to look up.
    if (!c.owner_after) continue;
    auto webview = handle().get_webview(c.label);
    EXPECT_EQ(webview->window_label(), c.owner_after);
    // The move has to show in the toolkit as well as in the label that the web view keeps.
    EXPECT_EQ(record(*webview).window, *handle().get_window(c.owner_after)->native());
  }
}

TEST_F(WebviewPlugin, ListsEveryWebViewWithItsWindow) {
  const auto reply = call("get_all_webviews");
  ASSERT_TRUE(reply.starts_with("ok "));
  // Cuts off the leading "ok " to leave the JSON. The window plain-b is not expected in the list
  // because it holds no web view.
  auto refs = Json::parse(reply.substr(3));
  EXPECT_THAT(
      refs, ::testing::UnorderedElementsAre(Json{{"windowLabel", "main"}, {"label", "main"}},
                                            Json{{"windowLabel", "plain-a"}, {"label", "loose"}}));
  // Looks at the raw text, since the order of keys is what matters here: the name starts two
  // characters after the first brace, past the opening quote.
  EXPECT_EQ(reply.find("windowLabel"), reply.find("{") + 2);  // windowLabel first
}

TEST_F(WebviewPlugin, CommandsActOnTheCallerOrTheNamedWebView) {
  EXPECT_EQ(call("print"), "ok null");
  EXPECT_TRUE(std::holds_alternative<change::Print>(record(*m_main).changes.back()));

  EXPECT_EQ(
      call("set_webview_size",
           {{"label", "loose"}, {"value", {{"Physical", {{"width", 300}, {"height", 200}}}}}}),
      "ok null");
  EXPECT_EQ(call("webview_size", {{"label", "loose"}}), "ok {\"width\":300,\"height\":200}");
  EXPECT_EQ(call("webview_size", {{"label", "nobody"}}), "error \"webview not found\"");

  // A number sent as text is refused, not converted.
  EXPECT_EQ(call("set_webview_zoom", {{"value", "2"}}),
            "error \"invalid args `value` for command `set_webview_zoom`: invalid type: string "
            "\\\"2\\\", expected f64\"");
  EXPECT_EQ(call("set_webview_zoom", {{"value", 1.5}}), "ok null");
  EXPECT_EQ(std::get<change::Zoom>(record(*m_main).changes.back()).factor, 1.5);
}

TEST_F(WebviewPlugin, CloseRemovesTheWebViewOnceTheToolkitHasClosedItAndWhatItsPagesHeld) {
  auto queue = handle().state<ipc::ChannelDataIpcQueue>();
  // One entry for each web view, so that the size of 1 after the close shows that the entry of
  // "main" was left alone.
  queue->insert(90, ipc::JsonText{"1"}, "loose");
  queue->insert(91, ipc::JsonText{"2"}, "main");
  auto& listeners = handle().manager().listeners;
  // Accepts every target, so a listener left behind would be found whatever it was registered for.
  const auto any = [](const event::EventTarget&) { return true; };
  ASSERT_TRUE(listeners.listen_js(*m_loose, "loose-event", event::EventTarget::any(), 7));

  EXPECT_EQ(call("webview_close", {{"label", "loose"}}), "ok null");
  EXPECT_EQ(handle().get_webview("loose"), nullptr);
  EXPECT_TRUE(std::holds_alternative<change::Close>(record(*m_loose).changes.back()));
  // A label used again starts with nothing of the closed web view's pages.
  EXPECT_EQ(queue->size(), 1u);
  EXPECT_FALSE(listeners.has_js_listener("loose-event", any));
}

// Both commands are in the fixture's list and still end in an error. The expected text is built
// with Json::dump so that its quoting matches the reply.
TEST_F(WebviewPlugin, UnservedAndUnavailableCommandsSayWhy) {
  EXPECT_EQ(call("internal_toggle_devtools"),
            "error \"Command internal_toggle_devtools not found\"");
  EXPECT_EQ(call("create_webview", {{"windowLabel", "plain-b"}, {"options", {{"label", "x"}}}}),
            "error " + Json(std::string(webview::kCreateWebviewDisabled)).dump());
}

// Only a web view without a print of its own has window.print() go through the bridge.
TEST(WebviewPluginScript, PrintOverrideOnlyWhereThePlatformHasNoPrint) {
  // The platform is an argument, so both outcomes can be checked on whichever system runs the
  // test.
  const auto mac = webview::plugin(platform::kMacos)->initialization_script();
  ASSERT_TRUE(mac);
  EXPECT_EQ(mac->source, std::string(scripts::source::print()));
  EXPECT_FALSE(webview::plugin(platform::kLinux)->initialization_script());
}

}  // namespace
}  // namespace ombrel

/*
 * Checks how native window events become named page events, first on the conversion function alone
 * and then through a whole test app. In the app tests a page registers a listener, the toolkit
 * raises an event, and the scripts evaluated in the page since a remembered position show what
 * arrived. Listener ids are handed out in registration order across the windows, so the numbers in
 * the expected scripts depend on the order of the listen calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_app.h"
#include "ombrel/event/emit.h"
#include "ombrel/ipc/channel.h"
#include "support/matchers.h"

namespace ombrel::event {
namespace {

using testing::TestApp;
using ::testing::HasSubstr;
using Kind = platform::WindowEvent::Kind;

// Fills size, position, scale, theme and paths whatever the kind, so a payload that carries a
// field its kind should not report shows up as a mismatch. The negative x also checks that
// positions stay signed.
platform::WindowEvent make(Kind kind) {
  platform::WindowEvent event;
  event.kind = kind;
  event.size = {640, 480};
  event.position = {-5, 7};
  event.scale_factor = 2;
  event.theme = platform::Theme::Dark;
  event.paths = {"/tmp/a b.txt"};
  return event;
}

TEST(WindowEvents, ReservedNamesAndPayloads) {
  const std::pair<Kind, std::string> cases[] = {
      {Kind::Resized, R"(ombrel://resize {"height":480,"width":640})"},
      {Kind::Moved, R"(ombrel://move {"x":-5,"y":7})"},
      {Kind::CloseRequested, "ombrel://close-requested null"},
      {Kind::Destroyed, "ombrel://destroyed null"},
      {Kind::Focused, "ombrel://focus null"},
      {Kind::Blurred, "ombrel://blur null"},
      {Kind::ScaleFactorChanged,
       R"(ombrel://scale-change {"scaleFactor":2.0,"size":{"height":480,"width":640}})"},
      {Kind::ThemeChanged, R"(ombrel://theme-changed "dark")"},
      {Kind::DragEntered,
       R"(ombrel://drag-enter {"paths":["/tmp/a b.txt"],"position":{"x":-5,"y":7}})"},
      {Kind::DragOver, R"(ombrel://drag-over {"position":{"x":-5,"y":7}})"},
      {Kind::DragDropped,
       R"(ombrel://drag-drop {"paths":["/tmp/a b.txt"],"position":{"x":-5,"y":7}})"},
      {Kind::DragLeft, "ombrel://drag-leave null"},
  };
  // Name and payload are joined with a space, so one string checks both. The dump lists object
  // keys alphabetically, which is why height precedes width although the size is set as {640,
  // 480}.
  for (const auto& [kind, expected] : cases) {
    auto payload = window_event_payload(make(kind));
    ASSERT_THAT(payload, IsOk());
    EXPECT_EQ(payload->first + " " + payload->second.dump(), expected);
  }
  // The byte 0xC3 opens a two-byte sequence, but 0x28 is a plain parenthesis and cannot continue
  // it. One bad path fails the whole conversion, even with a good path before it.
  auto bad = make(Kind::DragDropped);
  bad.paths = {"/tmp/ok", std::string("/tmp/\xC3\x28")};
  EXPECT_THAT(window_event_payload(bad), FailsWith("path contains invalid UTF-8 characters"));
}

class WindowEventsApp : public ::testing::Test {
 protected:
  // Returns the reply as text, such as "ok 1", where the number is the new listener's id. The
  // handler is 5 for each listener, so only that id tells them apart in the evaluated scripts.
  std::string listen(const std::shared_ptr<Webview>& webview, const std::string& event,
                     const Json& target) {
    return app.call_local(*webview, "plugin:event|listen",
                    {{"event", event}, {"target", target}, {"handler", 5}});
  }
  TestApp app{testing::local_context({"plugin:event|listen", "plugin:event|unlisten"})};
};

TEST_F(WindowEventsApp, ToolkitEventsReachThePagesOfTheWindow) {
  auto main = app.open("main");
  auto other = app.open("other");
  ASSERT_EQ(listen(main, "ombrel://resize", {{"kind", "Window"}, {"label", "main"}}), "ok 0");
  ASSERT_EQ(listen(other, "ombrel://resize", {{"kind", "Window"}, {"label", "other"}}), "ok 1");
  ASSERT_EQ(listen(main, "ombrel://drag-drop", {{"kind", "Webview"}, {"label", "main"}}), "ok 2");

  auto main_window = *app.handle().get_window("main")->native();
  auto from = app.evaluated(*main).size();
  auto other_from = app.evaluated(*other).size();
  app.toolkit().emit_window_event(main_window, make(Kind::Resized));
  auto scripts = app.since(*main, from);
  ASSERT_EQ(scripts.size(), 1u);
  // The list after the payload holds the ids of the listeners to run: 0 matches, while main's
  // drag-drop listener 2 is left out.
  EXPECT_THAT(scripts[0], HasSubstr(R"(payload: {"height":480,"width":640}}, [0])"));
  // The other window's listener is not named in its page.
  EXPECT_THAT(app.since(*other, other_from),
              ::testing::ElementsAre(HasSubstr("'ombrel://resize', payload: {\"height\":480,"
                                               "\"width\":640}}, [])")));

  // Drag events go to everything labelled "main", so the Webview listener hears the drop.
  from = app.evaluated(*main).size();
  app.toolkit().emit_window_event(main_window, make(Kind::DragDropped));
  EXPECT_THAT(app.since(*main, from), ::testing::ElementsAre(HasSubstr("[2]")));

  // A path that is not UTF-8 drops the event.
  auto bad = make(Kind::DragDropped);
  // The byte 0xFF never occurs in UTF-8. Listener 2 is still registered, so the empty result comes
  // from the failed conversion and not from a lack of listeners.
  bad.paths = {std::string("\xFF")};
  from = app.evaluated(*main).size();
  app.toolkit().emit_window_event(main_window, bad);
  EXPECT_TRUE(app.since(*main, from).empty());
}

TEST_F(WindowEventsApp, CloseIsPreventedOnlyWhileAPageListens) {
  auto main = app.open("main");
  auto second = app.open("second");
  // A listener of another window's close does not keep this one open.
  ASSERT_EQ(listen(second, "ombrel://close-requested", {{"kind", "Window"}, {"label", "second"}}),
            "ok 0");
  ASSERT_EQ(listen(main, "ombrel://close-requested", {{"kind", "Window"}, {"label", "main"}}),
            "ok 1");
  // Copied before closing, because once the window is gone get_window returns null and the native
  // id can no longer be read through it.
  const auto id = *app.handle().get_window("main")->native();
  auto from = app.evaluated(*main).size();
  app.toolkit().close_window(id);
  EXPECT_FALSE(app.toolkit().windows().at(id).destroyed);
  EXPECT_THAT(app.since(*main, from),
              ::testing::ElementsAre(HasSubstr("'ombrel://close-requested', payload: null}, [1]")));

  // Id 1 is the one main's listen call returned. With it gone, only the second window's listener 0
  // remains, and the next close request goes through.
  ASSERT_EQ(app.call_local(*main, "plugin:event|unlisten",
                     {{"event", "ombrel://close-requested"}, {"eventId", 1}}),
            "ok null");
  app.toolkit().close_window(id);
  EXPECT_TRUE(app.toolkit().windows().at(id).destroyed);
  EXPECT_EQ(app.handle().get_window("main"), nullptr);
}

TEST_F(WindowEventsApp, CreationIsAnnouncedAndADestroyedWebviewTakesItsParkedData) {
  auto watcher = app.open("watcher");
  ASSERT_EQ(listen(watcher, "ombrel://window-created", {{"kind", "Any"}}), "ok 0");
  ASSERT_EQ(listen(watcher, "ombrel://webview-created", {{"kind", "Any"}}), "ok 1");
  auto from = app.evaluated(*watcher).size();
  auto main = app.open("main");
  EXPECT_THAT(app.since(*watcher, from),
              ::testing::ElementsAre(HasSubstr(R"(payload: {"label":"main"}}, [0])"),
                                     HasSubstr(R"(payload: {"label":"main"}}, [1])")));

  auto queue = app.handle().state<ipc::ChannelDataIpcQueue>();
  ASSERT_NE(queue, nullptr);
  // One message is parked for each label, so the test can tell the removal of main's data from a
  // clearing of the whole queue.
  queue->insert(900, ipc::JsonText{"1"}, "main");
  queue->insert(901, ipc::JsonText{"2"}, "watcher");
  app.toolkit().destroy_window(*app.handle().get_window("main")->native());
  EXPECT_FALSE(queue->take(900, "main"));
  EXPECT_TRUE(queue->take(901, "watcher"));
}

}  // namespace
}  // namespace ombrel::event

/*
 * Checks the event system from its parts up to the commands a page calls. The first tests cover
 * decoding of names and targets and the table of which emit target reaches which listener. The
 * next drive Listeners directly with native handlers, then compare the generated scripts as text.
 * The last ones open webviews in a TestApp, send listen, unlisten and emit commands, and read from
 * the evaluated scripts which listener ids were handed to each page. Ids are handed out in order
 * from 0, so the expected numbers depend on the order of the listen calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_app.h"
#include "ombrel/event/emit.h"
#include "ombrel/event/event.h"
#include "ombrel/event/listeners.h"
#include "support/matchers.h"

namespace ombrel::event {
namespace {

using ::testing::HasSubstr;
using Kind = EventTarget::Kind;

TEST(EventName, Validation) {
  struct Case {
    std::string name;
    bool valid;
  };
  // Letters outside ASCII count as alphanumeric, here a two-byte UTF-8 character. An empty name is
  // allowed, while a lone 0xFF byte, which is not valid UTF-8, is refused.
  const Case cases[] = {
      {"ombrel://resize", true},
      {"my-app/event_1", true},
      {"\xC3\xBC:x", true},  // ü:x
      {"", true},
      {"a b", false},
      {"a.b", false},
      {"a*", false},
      {"\xFF", false},
  };
  for (const auto& c : cases) {
    EventName name;
    auto read = decode(Json(c.name), name);
    EXPECT_EQ(read.has_value(), c.valid) << c.name;
    if (!c.valid) {
      EXPECT_THAT(read, FailsWith(std::string(kInvalidEventName))) << c.name;
    }
  }
  EventName name;
  // A value that isn't a string fails with the type message, before the rule on characters
  // applies.
  EXPECT_THAT(decode(Json(5), name), FailsWith("invalid type: integer `5`, expected a string"));
}

TEST(EventTarget, DecodesAndWritesEveryKind) {
  const std::pair<Json, EventTarget> cases[] = {
      {{{"kind", "Any"}}, EventTarget::any()},
      {{{"kind", "AnyLabel"}, {"label", "main"}}, EventTarget::any_label("main")},
      {{{"kind", "App"}}, EventTarget::app()},
      {{{"kind", "Window"}, {"label", "w"}}, EventTarget::window("w")},
      {{{"kind", "Webview"}, {"label", "v"}}, EventTarget::webview("v")},
      {{{"kind", "WebviewWindow"}, {"label", "x"}}, EventTarget::webview_window("x")},
  };
  for (const auto& [json, expected] : cases) {
    EventTarget target;
    ASSERT_THAT(decode(json, target), IsOk()) << json;
    EXPECT_EQ(target, expected) << json;
    // Writing the target must give back the JSON it was read from, so Any and App may not gain a
    // label member.
    EXPECT_EQ(Json(target), json);
  }
  EventTarget target;
  auto unknown = decode(Json{{"kind", "Everything"}}, target);
  ASSERT_FALSE(unknown);
  EXPECT_THAT(unknown.error().message, HasSubstr("unknown variant `Everything`"));
  EXPECT_FALSE(decode(Json{{"kind", "Window"}}, target));  // label missing
  EXPECT_FALSE(decode(Json("Any"), target));
}

TEST(EventTarget, FilterTable) {
  const auto any = EventTarget::any();
  const auto app = EventTarget::app();
  const auto any_label = EventTarget::any_label("main");
  const auto window = EventTarget::window("main");
  const auto webview = EventTarget::webview("main");
  const auto webview_window = EventTarget::webview_window("main");
  const auto other_window = EventTarget::window("other");
  // The order is fixed: position i here is matched with position i in the expected lists below, so
  // a new listener needs a new entry in each of them.
  const std::vector<EventTarget> listeners{
      any, app, any_label, window, webview, webview_window, other_window};
  // Which of `listeners` each emit target reaches, in order.
  const std::pair<EventTarget, std::vector<bool>> cases[] = {
      {any, {true, true, true, true, true, true, true}},
      {any_label, {true, false, true, true, true, true, false}},
      {window, {true, false, true, true, false, false, false}},
      {webview, {true, false, true, false, true, false, false}},
      {webview_window, {true, false, true, false, false, true, false}},
      {app, {true, true, false, false, false, false, false}},
  };
  // A listener on Any is reached by each emit target. Targets with a label also reach AnyLabel
  // with that label, but a Window target does not reach a WebviewWindow listener, nor the other
  // way round. App reaches App and Any listeners alone.
  for (const auto& [emit_target, expected] : cases) {
    for (std::size_t i = 0; i < listeners.size(); ++i) {
      EXPECT_EQ(accepts(emit_target, listeners[i]), expected[i])
          << Json(emit_target) << " -> " << Json(listeners[i]);
    }
  }
  // The window filter is not the same as emitting to a Window target: it takes in WebviewWindow
  // listeners with the label but leaves out AnyLabel ones.
  const auto own = window_filter("main");
  const std::vector<bool> window_expected{true, false, false, true, false, true, false};
  for (std::size_t i = 0; i < listeners.size(); ++i) {
    EXPECT_EQ(own(listeners[i]), window_expected[i]) << Json(listeners[i]);
  }
}

TEST(Listeners, FirstIdIsZeroAndIdsAreShared) {
  Listeners listeners;
  EXPECT_EQ(listeners.listen("a", EventTarget::any(), [](EventId, std::string) {}), 0u);
  // Asking for an id uses it up, so 1 is gone and the next listener gets 2, although it listens to
  // another event. One counter serves all event names.
  EXPECT_EQ(listeners.next_event_id(), 1u);
  EXPECT_EQ(listeners.listen("b", EventTarget::any(), [](EventId, std::string) {}), 2u);
}

TEST(Listeners, NativeDeliveryFollowsTheTargetFilter) {
  Listeners listeners;
  std::vector<std::string> seen;
  auto record = [&](std::string tag) {
    // Captures `tag` by value, since the parameter is gone by the time the handler runs, and
    // `seen` by reference, so the handlers write to one list in delivery order.
    return [&seen, tag](EventId id, std::string payload) {
      seen.push_back(tag + "#" + std::to_string(id) + " " + payload);
    };
  };
  listeners.listen("x", EventTarget::any(), record("any"));
  listeners.listen("x", EventTarget::app(), record("app"));
  listeners.listen("x", EventTarget::webview("main"), record("webview"));
  listeners.listen("y", EventTarget::any(), record("other-event"));
  // The listeners hold ids 0 to 3 in the order above. The App listener (1) is dropped by the
  // filter and the last (3) by its event name, which leaves 0 and 2.
  listeners.emit_filter(EmitArgs::make("x", {{"n", 1}}),
                        filter_for(EventTarget::any_label("main")));
  EXPECT_THAT(seen, ::testing::ElementsAre("any#0 {\"n\":1}", "webview#2 {\"n\":1}"));
}

// A handler that listens, unlistens and emits while it is being called: the operations wait for
// the delivery to end and then run in order, and nothing deadlocks.
TEST(Listeners, HandlerMayListenUnlistenAndEmitDuringDelivery) {
  Listeners listeners;
  std::vector<std::string> seen;
  // Declared before the call so that the handler can capture it by reference. listen() returns the
  // id before the first emit, so it is set when the handler reads it.
  EventId self = 0;
  self = listeners.listen("tick", EventTarget::any(), [&](EventId, std::string payload) {
    seen.push_back("tick " + payload);
    // Only the first payload sets off the operations below; without this check a further "tick"
    // reaching the handler would queue them again.
    if (payload != "1") return;
    listeners.listen("tock", EventTarget::any(),
                     [&](EventId, std::string p) { seen.push_back("tock " + p); });
    listeners.unlisten(self);
    listeners.emit(EmitArgs::make("tick", 2));  // self is gone by then
    listeners.emit(EmitArgs::make("tock", 3));
  });
  listeners.emit(EmitArgs::make("tick", 1));
  // "tick 2" is missing because unlisten was queued ahead of that emit, and "tock 3" is there
  // because listen was queued ahead of the other. Running the operations in another order would
  // change this list.
  EXPECT_THAT(seen, ::testing::ElementsAre("tick 1", "tock 3"));
  listeners.emit(EmitArgs::make("tick", 4));
  listeners.emit(EmitArgs::make("tock", 5));
  EXPECT_THAT(seen, ::testing::ElementsAre("tick 1", "tock 3", "tock 5"));
}

TEST(Scripts, ListenAndEmitScripts) {
  // The listener ids go in as the last argument, after the event object. The `fn &&` part makes
  // the script do nothing in a page where the function is not defined.
  EXPECT_EQ(emit_js_script(EmitArgs::make("ombrel://resize", {{"width", 3}}), {4, 9}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; fn "
            "&& fn({event: 'ombrel://resize', payload: {\"width\":3}}, [4,9]) })()");
  // The arguments are event, listener id, target and handler id: 7 becomes the property name and
  // 42 the handlerId. In JavaScript a property has to be configurable to be deleted again later.
  const auto listen = listen_js_script("a/b", 7, EventTarget::window("main"), 42);
  EXPECT_THAT(listen, HasSubstr("Object.defineProperty(registry[\"a/b\"], '7', { value: { target: "
                                "{\"kind\":\"Window\",\"label\":\"main\"}, handlerId: 42 }, "
                                "configurable: true })"));
  EXPECT_THAT(listen, HasSubstr("window['__internal_unstable_listeners_object_id__']"));
}

using testing::TestApp;

// Local content may use every event command.
TestApp event_app() {
  return TestApp(testing::local_context({"plugin:event|listen", "plugin:event|unlisten",
                                         "plugin:event|emit", "plugin:event|emit_to"}));
}

// Which ids an emit script in `scripts` hands over, or "none" without an emit script for `event`.
std::string delivered(const std::vector<std::string>& scripts, const std::string& event) {
  // "none" and "[]" mean different things: no emit script was evaluated, or one was that names no
  // listener. If several scripts match, the last one decides.
  std::string out = "none";
  for (const auto& script : scripts) {
    auto at = script.find("fn({event: '" + event + "'");
    if (at == std::string::npos) continue;
    auto close = script.rfind("})()");
    // Searches backwards from the end of the script because the payload may contain brackets too.
    // For a script ending in "[1,2]}, [0,4]) })()" the last '[' before the end opens the id list,
    // so the result is "[0,4]".
    auto open = script.rfind('[', close);
    out = script.substr(open, script.find(']', open) - open + 1);
  }
  return out;
}

TEST(EventCommands, EmitToReachesMatchingPageListenersOnly) {
  TestApp app = event_app();
  auto main = app.open("main");
  auto other = app.open("other");
  const std::pair<Json, std::string> listens[] = {
      {{{"kind", "Any"}}, "ok 0"},
      {{{"kind", "Window"}, {"label", "main"}}, "ok 1"},
      {{{"kind", "Webview"}, {"label", "main"}}, "ok 2"},
      {{{"kind", "WebviewWindow"}, {"label", "main"}}, "ok 3"},
      {{{"kind", "App"}}, "ok 4"},
      {{{"kind", "AnyLabel"}, {"label", "main"}}, "ok 5"},
  };
  // The replies confirm ids 0 to 5 in table order. The expected lists further down use these
  // numbers, so moving a row changes them.
  for (const auto& [target, reply] : listens) {
    EXPECT_EQ(app.call_local(*main, "plugin:event|listen",
                       {{"event", "x"}, {"target", target}, {"handler", 100}}),
              reply);
  }
  // The second page continues the same count with 6, so ids are unique across pages and not per
  // webview.
  EXPECT_EQ(app.call_local(*other, "plugin:event|listen",
                     {{"event", "x"}, {"target", {{"kind", "App"}}}, {"handler", 7}}),
            "ok 6");

  struct Case {
    Json target;
    std::string main_ids, other_ids;
  };
  // For the label "main", id 4 is left out because it listens on App. The other page's one
  // listener is also on App, so it gets an empty list there and [6] for App and Any.
  const Case cases[] = {
      {"main", "[0,1,2,3,5]", "[]"},  // a string is AnyLabel in the page API; here spelled out
      {{{"kind", "Window"}, {"label", "main"}}, "[0,1,5]", "[]"},
      {{{"kind", "App"}}, "[0,4]", "[6]"},
      {{{"kind", "Any"}}, "[0,1,2,3,4,5]", "[6]"},
  };
  for (const auto& c : cases) {
    Json target = c.target.is_string() ? Json{{"kind", "AnyLabel"}, {"label", c.target}} : c.target;
    // Both counts are taken before the call, so since() returns just the scripts this emit
    // produced and not those of earlier rows.
    const auto main_from = app.evaluated(*main).size();
    const auto other_from = app.evaluated(*other).size();
    // The payload is an array on purpose for the check below: its brackets must not be mistaken
    // for the id list.
    EXPECT_EQ(app.call_local(*main, "plugin:event|emit_to",
                       {{"target", target}, {"event", "x"}, {"payload", {1, 2}}}),
              "ok null");
    EXPECT_EQ(delivered(app.since(*main, main_from), "x"), c.main_ids) << target;
    EXPECT_EQ(delivered(app.since(*other, other_from), "x"), c.other_ids) << target;
  }

  // Unlisten removes the native record; later emits no longer name the id.
  EXPECT_EQ(app.call_local(*main, "plugin:event|unlisten", {{"event", "x"}, {"eventId", 1}}), "ok null");
  const auto from = app.evaluated(*main).size();
  // Without a target the event goes to listeners of each kind, including App (4), so the list is
  // that of Any without the removed id 1. The missing payload arrives as null.
  EXPECT_EQ(app.call_local(*main, "plugin:event|emit", {{"event", "x"}}), "ok null");
  const auto scripts = app.since(*main, from);
  EXPECT_EQ(delivered(scripts, "x"), "[0,2,3,4,5]");
  EXPECT_THAT(scripts.back(), HasSubstr("payload: null"));
}

TEST(EventCommands, BadArgumentsAreRejected) {
  TestApp app = event_app();
  auto main = app.open("main");
  struct Case {
    std::string cmd;
    Json args;
    std::string reply;
  };
  // The messages name the failing argument and the command without its "plugin:event|" prefix. The
  // reply is a JSON string, hence the quotes around the text.
  const Case cases[] = {
      {"plugin:event|emit",
       {{"event", "a b"}},
       "error \"invalid args `event` for command `emit`: Event name must include only "
       "alphanumeric characters, `-`, `/`, `:` and `_`.\""},
      {"plugin:event|listen",
       {{"event", "x"}, {"target", {{"kind", "Nowhere"}}}, {"handler", 1}},
       "error \"invalid args `target` for command `listen`: unknown variant `Nowhere`, expected "
       "one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`\""},
      {"plugin:event|emit",
       {{"event", 3}},
       "error \"invalid args `event` for command `emit`: invalid type: integer `3`, expected a "
       "string\""},
  };
  for (const auto& c : cases) EXPECT_EQ(app.call_local(*main, c.cmd, c.args), c.reply);
}

}  // namespace
}  // namespace ombrel::event

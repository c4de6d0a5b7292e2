/*
 * Exercises the channels that carry messages from C++ to a callback in a page. A small message
 * travels inside the evaluated script; a large one is parked in a queue under an id, and the
 * script only tells the page to fetch it. One index counts a channel's messages and then its end.
 * Parked bytes are counted per web view, so that wait_for_room() can hold a producer back until
 * the page has fetched enough or is gone. The first tests record the scripts directly, the later
 * ones run a TestApp.
 */
#include "ombrel/ipc/channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ombrel/ipc/protocol.h"
#include "support/matchers.h"
#include "support/test_app.h"

namespace ombrel::ipc {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(ChannelId, Parsing) {
  // A leading `+` is accepted but a `-` is not, and the number must fill the rest of the text and
  // fit 32 bits. A wrong prefix has a message of its own, and its case matters.
  const std::pair<std::string, std::string> cases[] = {
      {"__CHANNEL__:+42", "42"},
      {"__CHANNEL__:0", "0"},
      {"__CHANNEL__:4294967295", "4294967295"},
      {"__CHANNEL__:", "invalid channel ID"},
      {"__CHANNEL__:-1", "invalid channel ID"},
      {"__CHANNEL__:+", "invalid channel ID"},
      {"__CHANNEL__:4294967296", "invalid channel ID"},
      {"__CHANNEL__:1a", "invalid channel ID"},
      {"__CHANNEL__", "invalid channel string"},
      {"__channel__:1", "invalid channel string"},
      {"x__CHANNEL__:1", "invalid channel string"},
  };
  for (const auto& [text, expected] : cases) {
    auto id = parse_channel_id(text);
    EXPECT_EQ(id ? std::to_string(*id) : id.error().message, expected) << text;
  }
}

// Stands in for a page: the function from eval() keeps each script, or fails once `broken` is set.
// It captures `this`, so a recorder must outlive its channels, which send one more script when
// they end.
struct Recorder {
  std::vector<std::string> scripts;
  bool broken = false;
  Channel::Eval eval() {
    return [this](std::string script) -> Result<void> {
      if (broken) return fail("gone");
      scripts.push_back(std::move(script));
      return {};
    };
  }
};

TEST(Channel, InlineLimitsAndParking) {
  struct Case {
    InvokeResponseBody body;
    bool parked;
  };
  // Both sides of each limit: JSON is parked from 8,192 bytes on, quotes included, and raw bodies,
  // which a script spells out as a list of numbers, already from 1,024.
  const Case cases[] = {
      {JsonText{'"' + std::string(8189, 'a') + '"'}, false},  // 8,191 bytes
      {JsonText{'"' + std::string(8190, 'a') + '"'}, true},   // 8,192 bytes
      {RawBody{std::string(1023, '\x01')}, false},
      {RawBody{std::string(1024, '\x01')}, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Recorder recorder;
    auto queue = std::make_shared<ChannelDataIpcQueue>();
    {
      // The inner scope ends the channel, and its destruction sends the second script.
      Channel channel(9, recorder.eval(), queue, "main");
      ASSERT_THAT(channel.send(cases[i].body), IsOk());
    }
    ASSERT_EQ(recorder.scripts.size(), 2u) << i;
    const auto& script = recorder.scripts[0];
    EXPECT_EQ(queue->size(), cases[i].parked ? 1u : 0u) << i;
    if (cases[i].parked) {
      EXPECT_THAT(script, StartsWith("window.__OMBREL_INTERNALS__.invoke('plugin:__OMBREL_CHANNEL__"
                                     "|fetch', null, { headers: { 'Ombrel-Channel-Id': '"));
      EXPECT_THAT(script, HasSubstr(".then((response) => window.__OMBREL_INTERNALS__.runCallback("
                                    "9, { message: response, index: 0 })).catch(console.error)"));
      // The body stays in the queue, so the script is short however long the message is.
      EXPECT_LT(script.size(), 400u);
    } else if (std::holds_alternative<RawBody>(cases[i].body)) {
      EXPECT_THAT(script, StartsWith("window.__OMBREL_INTERNALS__.runCallback(9, { message: new "
                                     "Uint8Array([1,1,"));
      EXPECT_THAT(script, HasSubstr("1]).buffer, index: 0 })"));
    } else {
      EXPECT_THAT(script,
                  StartsWith("window.__OMBREL_INTERNALS__.runCallback(9, { message: \"aaa"));
      EXPECT_THAT(script, HasSubstr("\", index: 0 })"));
    }
    // The end takes the index after the last message: 1 here, and 0 for a channel that sent
    // nothing.
    EXPECT_EQ(recorder.scripts[1],
              "window.__OMBREL_INTERNALS__.runCallback(9, { end: true, "
              "index: 1 })");
  }
}

TEST(Channel, ParkedIdsAreSharedAndTheEndComesOnceFromTheLastHolder) {
  Recorder recorder;
  auto queue = std::make_shared<ChannelDataIpcQueue>();
  { Channel unused(3, recorder.eval(), queue, "main"); }
  EXPECT_THAT(recorder.scripts,
              ElementsAre("window.__OMBREL_INTERNALS__.runCallback(3, { end: true, index: 0 })"));

  recorder.scripts.clear();
  const std::string big(kMaxInlineJson, '1');
  // Asking for an id uses it up, so the next parked message gets the one after it.
  const auto first_data = next_channel_data_id() + 1;
  {
    Channel a(4, recorder.eval(), queue, "main");
    Channel b(5, recorder.eval(), queue, "main");
    // A copy shares the count with its source: `a` sends index 0, `copy` sends 1, and the end of
    // channel 4 gets 2.
    Channel copy = a;
    ASSERT_THAT(a.send(JsonText{big}), IsOk());
    ASSERT_THAT(b.send(JsonText{big}), IsOk());
    ASSERT_THAT(copy.send_json(7), IsOk());
    a = Channel();
    EXPECT_EQ(recorder.scripts.size(), 3u);  // the copy still holds channel 4
  }
  // Three messages and one end for each of the two channels. The checks below leave open which end
  // comes first.
  ASSERT_EQ(recorder.scripts.size(), 5u);
  EXPECT_THAT(recorder.scripts[0], HasSubstr("'" + std::to_string(first_data) + "'"));
  EXPECT_THAT(recorder.scripts[1], HasSubstr("'" + std::to_string(first_data + 1) + "'"));
  EXPECT_EQ(recorder.scripts[2],
            "window.__OMBREL_INTERNALS__.runCallback(4, { message: 7, "
            "index: 1 })");
  EXPECT_THAT(recorder.scripts,
              ::testing::Contains(HasSubstr("runCallback(4, { end: true, index: 2 })")));
  EXPECT_THAT(recorder.scripts,
              ::testing::Contains(HasSubstr("runCallback(5, { end: true, index: 1 })")));

  // A parked message whose script cannot be handed over is withdrawn: no page will fetch it.
  recorder.broken = true;
  const auto before = queue->size();
  Channel lost(6, recorder.eval(), queue, "main");
  EXPECT_THAT(lost.send(JsonText{big}), FailsWith("gone"));
  EXPECT_EQ(queue->size(), before);
}

TEST(Channel, PacedProducerWaitsWhileItsPageHoldsTooMuchParkedData) {
  Recorder recorder;
  auto queue = std::make_shared<ChannelDataIpcQueue>();
  bool main_thread = false;
  // The last argument tells the channel whether its caller is on the main thread; the flag plays
  // that part here.
  Channel channel(8, recorder.eval(), queue, "main", [&] { return main_thread; });
  const std::string quarter(kMaxParkedBytes / 4, 'x');
  const auto first = next_channel_data_id() + 1;
  // send() itself does not wait, even over the bound; holding back is left to wait_for_room().
  for (int i = 0; i < 5; ++i) ASSERT_THAT(channel.send(RawBody{quarter}), IsOk());
  // Five quarters parked: over the bound, except for a sender on the main thread.
  main_thread = true;
  // Nothing has been fetched yet, so the test would hang here if this call waited.
  channel.wait_for_room();
  // The flag is a plain bool, so it must not change while a producer thread may read it. From here
  // on it stays false.
  main_thread = false;

  std::atomic<bool> resumed{false};
  std::thread producer([&] {
    channel.wait_for_room();
    resumed = true;
  });
  // The pause gives a producer that wrongly passes time to show it; a correct one cannot fail
  // because of it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(resumed);
  // The taken body is a temporary that dies with this statement, and that frees its quarter; a
  // body still held would go on counting.
  ASSERT_TRUE(queue->take(first, "main"));  // four quarters left: at the bound, not over it
  producer.join();
  EXPECT_TRUE(resumed);

  // Another web view's messages do not count; the channel's own go when its web view does.
  Channel other(9, recorder.eval(), queue, "other");
  for (int i = 0; i < 5; ++i) ASSERT_THAT(other.send(RawBody{quarter}), IsOk());
  // Nine quarters are parked in all, but only four of them for main, so this returns at once.
  channel.wait_for_room();
  resumed = false;
  std::thread blocked([&] {
    other.wait_for_room();
    resumed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(resumed);
  // Dropping all that is parked for a web view must also wake the sender that waits on it, without
  // a single fetch.
  queue->release("other");
  blocked.join();
  EXPECT_TRUE(resumed);
}

TEST(Channel, AFetchedMessageCountsUntilItsReplyIsWithTheEngine) {
  Recorder recorder;
  auto queue = std::make_shared<ChannelDataIpcQueue>();
  Channel channel(10, recorder.eval(), queue, "main");
  const auto first = next_channel_data_id() + 1;
  ASSERT_THAT(channel.send(RawBody{std::string(5000, 'r')}), IsOk());
  ASSERT_THAT(channel.send(JsonText{'"' + std::string(9000, 'j') + '"'}), IsOk());
  // 5,000 raw bytes and 9,002 of JSON, its two quotes included.
  ASSERT_EQ(channel.parked_bytes(), 14002u);

  auto raw = queue->take(first, "main");
  auto json = queue->take(first + 1, "main");
  ASSERT_TRUE(raw && json);
  // The queue no longer holds the messages, but their bytes count for as long as `raw` and `json`
  // live.
  EXPECT_EQ(queue->size(), 0u);
  EXPECT_EQ(channel.parked_bytes(), 14002u) << "taken is not yet sent";
  {
    // The scheme's answer carries the hold to the toolkit, which lets go once the engine has it.
    auto response = scheme_response(std::move(*raw));
    // The hold moved into the response together with the body, so clearing the emptied `raw` must
    // free nothing.
    raw.reset();
    EXPECT_EQ(response.body.size(), 5000u);
    EXPECT_EQ(channel.parked_bytes(), 14002u);
  }
  // The response died with its scope and gave back its share: 14,002 - 5,000 = 9,002.
  EXPECT_EQ(channel.parked_bytes(), 9002u);
  json.reset();
  EXPECT_EQ(channel.parked_bytes(), 0u);
}

using ombrel::testing::TestApp;

TEST(Channel, ANewDocumentEndsTheOldPagesChannelsAndFreesWhatTheyParked) {
  TestApp app;
  auto main = app.open("main");
  auto channel = channel_on(12, app.handle(), main);
  auto queue = app.handle().state<ChannelDataIpcQueue>();
  const std::string mib(1024 * 1024, 'x');
  // Five MiB are over the bound, which the waiting producer below depends on.
  for (int i = 0; i < 5; ++i) ASSERT_THAT(channel.send(RawBody{mib}), IsOk());
  std::atomic<bool> resumed{false};
  std::thread producer([&] {
    channel.wait_for_room();
    resumed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(resumed);

  // Only a committed navigation replaces the page; a started one may still be cancelled.
  const auto& load = app.attributes(*main).page_load_handler;
  // The test calls the page load handler itself, in the platform's place.
  load("ombrel://localhost/next.html", platform::PageLoadEvent::Started);
  EXPECT_EQ(queue->size(), 5u);
  load("ombrel://localhost/next.html", platform::PageLoadEvent::Committed);
  // This returns only if the commit woke the producer.
  producer.join();
  EXPECT_TRUE(resumed);
  EXPECT_EQ(queue->size(), 0u);
  // The web view is still open, but a channel of the old page stays closed, and its failed send
  // must leave nothing parked.
  EXPECT_THAT(channel.send(RawBody{mib}), FailsWith(std::string(kWebviewUnavailable)));
  EXPECT_EQ(queue->size(), 0u);
  // The new page's channels work as before.
  EXPECT_THAT(channel_on(13, app.handle(), main).send(RawBody{mib}), IsOk());
}

TEST(ChannelFetch, RepliesEachParkedBodyOnceAndOnlyToItsWebview) {
  TestApp app;
  auto main = app.open("main");
  auto other = app.open("other");
  auto queue = app.handle().state<ChannelDataIpcQueue>();
  ASSERT_NE(queue, nullptr);
  // The ids are chosen by hand so that the table below can name them.
  queue->insert(70, JsonText{R"({"a":1})"}, "main");
  queue->insert(71, RawBody{"\x01\x02"}, "main");
  queue->insert(73, JsonText{"3"}, "main");
  const std::string fetch = std::string(kChannelFetch);
  struct Case {
    std::optional<std::string> header;
    std::string reply;
    bool from_other = false;
  };
  // The rows share one queue and depend on their order: 70 is answered once and not found the
  // second time, while 72 was never parked. A header that is no number gives the same error as no
  // header.
  const Case cases[] = {
      {"70", R"(ok {"a":1})"},
      {"+71", "raw \x01\x02"},
      {"70", "error \"data not found\""},
      {"72", "error \"data not found\""},
      {std::nullopt, "error \"missing channel id header\""},
      {"seven", "error \"missing channel id header\""},
      {"-1", "error \"missing channel id header\""},
      // Another web view neither reads nor uses up what was parked for this one.
      {"73", "error \"data not found\"", true},
      {"73", "ok 3"},
  };
  for (const auto& c : cases) {
    platform::Headers extra;
    if (c.header) extra.emplace_back(std::string(kChannelIdHeader), *c.header);
    EXPECT_EQ(app.call_local(c.from_other ? *other : *main, fetch, Json::object(), extra), c.reply)
        << c.header.value_or("none");
  }
}

// A command that takes a channel, to see the argument read through the shared extractor.
struct StreamArgs {
  Channel on_event;
  // Ties the payload key `onEvent` to the member, so the command receives a channel that is ready
  // to send.
  static constexpr auto fields() { return ipc::args(ipc::arg("onEvent", &StreamArgs::on_event)); }
};

TEST(ChannelArgument, BindsToTheCallingWebviewOrFailsWithItsText) {
  TestApp app(ombrel::testing::local_context({"plugin:probe|stream"}));
  // The command owns its arguments, so the channel ends after the command returns. That sends the
  // end with index 1, after the message with index 0.
  auto table = CommandTable().sync("stream", [](StreamArgs args) -> Result<std::uint32_t> {
    OMBREL_TRY(args.on_event.send_json("hi"));
    return args.on_event.id();
  });
  PluginBuilder builder("probe");
  builder.invoke_handler(table.handler());
  ASSERT_THAT(app.handle().plugin(*builder.try_build()), IsOk());
  auto main = app.open("main");

  // Marks where this call begins, so that scripts run earlier are not searched.
  const auto from = app.evaluated(*main).size();
  EXPECT_EQ(app.call_local(*main, "plugin:probe|stream", {{"onEvent", "__CHANNEL__:+42"}}),
            "ok 42");
  // Other scripts may be among these, so only the presence of the two is checked.
  EXPECT_THAT(app.since(*main, from),
              ::testing::IsSupersetOf(
                  {"window.__OMBREL_INTERNALS__.runCallback(42, { message: \"hi\", index: 0 })",
                   "window.__OMBREL_INTERNALS__.runCallback(42, { end: true, index: 1 })"}));

  // The first two have the right prefix but no valid id and are quoted back. A number is not even
  // a string, so it gets the type error instead.
  const std::pair<Json, std::string> bad[] = {
      {"__CHANNEL__:-1",
       "invalid channel value `__CHANNEL__:-1`, expected a string in the `__CHANNEL__:ID` format"},
      {"__CHANNEL__:",
       "invalid channel value `__CHANNEL__:`, expected a string in the `__CHANNEL__:ID` format"},
      {42, "invalid type: integer `42`, expected a string"},
  };
  for (const auto& [value, reason] : bad) {
    EXPECT_EQ(app.call_local(*main, "plugin:probe|stream", {{"onEvent", value}}),
              "error \"invalid args `onEvent` for command `stream`: " + reason + "\"");
  }
}

}  // namespace
}  // namespace ombrel::ipc

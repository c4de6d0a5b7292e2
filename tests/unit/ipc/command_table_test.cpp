/*
 * Builds a plugin from a command table, calls it through a webview of a test app and compares the
 * reply as one summary string. Argument structs describe their fields through fields(), which lets
 * the table fill them from the payload, from managed state or from grant scopes before the command
 * body runs. The JSON context must grant a plugin command, or the call stops at the access check.
 * The InvokeResolver tests work without an app and check that a call is answered once, even when
 * copies race.
 */
#include "ombrel/ipc/command_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "support/test_app.h"
#include "support/matchers.h"

namespace ombrel::ipc {
namespace {

using testing::TestApp;
using testing::kLocalOrigin;

struct EchoArgs {
  std::string text;
  std::optional<std::uint32_t> count;
  static constexpr auto fields() {
    return args(arg("text", &EchoArgs::text), arg("count", &EchoArgs::count));
  }
};

struct NamelessArgs {
  std::string value;
  static constexpr auto fields() { return args(arg("", &NamelessArgs::value)); }
};

struct NamelessOptionalArgs {
  std::optional<std::string> value;
  static constexpr auto fields() { return args(arg("", &NamelessOptionalArgs::value)); }
};

struct Counter {
  int value = 0;
};

struct CounterArgs {
  State<Counter> counter;
  static constexpr auto fields() { return args(injected("counter", &CounterArgs::counter)); }
};

// Typed form of one entry in a scope's allow or deny list. An entry that is not a JSON string
// gives a failure.
struct Pattern {
  std::string pattern;
  static Result<Pattern> from_scope_value(const Json& value, const AppHandle&) {
    if (!value.is_string()) return fail("a pattern is a string");
    return Pattern{value.get<std::string>()};
  }
};

struct ScopeArgs {
  acl::CommandScope<Pattern> scope;
  static constexpr auto fields() { return args(injected("scope", &ScopeArgs::scope)); }
};

// Shows whether count arrived: text a with count 3 gives a|3, without a count a|-. The dash keeps
// an absent count apart from 0.
std::string echo(const EchoArgs& args) {
  return args.text + "|" + (args.count ? std::to_string(*args.count) : "-");
}

// Every command of the table, granted to local content.
const std::vector<std::string> kCommands = {
    "plugin:test|echo",    "plugin:test|nameless", "plugin:test|nameless_optional",
    "plugin:test|counter", "plugin:test|scope",    "plugin:test|fails",
    "plugin:test|nothing", "plugin:test|bytes",    "plugin:test|later",
    "plugin:test|forms",   "plugin:test|unknown",
};

// kCommands grants "unknown", but the table has no such entry, so calling it passes the access
// check and gets the table's own not-found reply. "forms" is absent too, as its test registers its
// own tables.
CommandTable test_table() {
  return CommandTable()
      .sync("echo", [](EchoArgs args) -> Result<std::string> { return echo(args); })
      .sync("nameless", [](NamelessArgs args) -> Result<std::string> { return args.value; })
      .sync("nameless_optional",
            [](NamelessOptionalArgs args) -> Result<bool> { return args.value.has_value(); })
      .sync("counter", [](CounterArgs args) -> Result<int> { return ++args.counter->value; })
      .sync("scope",
            [](ScopeArgs args) -> Result<std::vector<std::string>> {
              std::vector<std::string> out;
              for (const auto& p : args.scope.allow) out.push_back(p->pattern);
              for (const auto& p : args.scope.deny) out.push_back("!" + p->pattern);
              return out;
            })
      .sync("fails", [](NoArgs) -> Result<int> { return fail("it broke"); })
      .sync("nothing", []() -> Result<void> { return {}; })
      .sync("bytes", [](NoArgs) -> Result<RawBody> { return RawBody{std::string("\x01\x02", 2)}; })
      .async(
          "later",
          [](const AppHandle& app, const Webview& webview, EchoArgs args) -> Result<std::string> {
            EXPECT_FALSE(app.on_main_thread());
            return webview.label() + ":" + echo(args);
          });
}

std::shared_ptr<Plugin> test_plugin(CommandTable table) {
  PluginBuilder builder("test");
  builder.invoke_handler(table.handler());
  return *builder.try_build();
}

// Gives the scope command two grants. The first grant from local_grants gets scope key 4, and an
// added one for window main gets key 9. The keys point into commandScopes, so a scope call from
// main sees a, b and d allowed and c denied.
Json test_context() {
  Json capabilities = testing::local_grants(kCommands);
  capabilities["grants"][0]["scopeKey"] = 4;
  capabilities["grants"].push_back({{"context", "local"},
                                    {"windows", Json::array({"main"})},
                                    {"commands", Json::array({"plugin:test|scope"})},
                                    {"scopeKey", 9}});
  capabilities["commandScopes"] = {{"4", {{"allow", {"a", "b"}}, {"deny", {"c"}}}},
                                   {"9", {{"allow", {"d"}}}}};
  return testing::context_with(capabilities);
}

class CommandTableTest : public ::testing::Test {
 protected:
  // Must stay declared before main: members are initialised in declaration order, and main is
  // opened through app.
  TestApp app{test_context(), {test_plugin(test_table())}};
  std::shared_ptr<Webview> main = app.open("main");

  std::string call(const std::string& command, const Json& payload = Json::object()) {
    return app.call(*main, kLocalOrigin, "plugin:test|" + command, payload);
  }
};

TEST_F(CommandTableTest, NamedArgumentsAreReadByKey) {
  struct Case {
    Json payload;
    std::string expected;
  };
  const std::string prefix = "error \"invalid args `";
  // Unknown keys are ignored. Null counts as absent for the optional count but as a wrong type for
  // the required text. An array has no keys, so a payload of ["a"] reads as a missing text.
  const Case cases[] = {
      {{{"text", "a"}}, "ok \"a|-\""},
      {{{"text", "a"}, {"count", 3}, {"ignored", true}}, "ok \"a|3\""},
      {{{"text", "a"}, {"count", nullptr}}, "ok \"a|-\""},
      {Json::object(),
       prefix + "text` for command `echo`: command echo missing required key text\""},
      {Json::array({"a"}),
       prefix + "text` for command `echo`: command echo missing required key text\""},
      {{{"text", nullptr}},
       prefix + "text` for command `echo`: invalid type: null, expected a string\""},
      {{{"text", 5}},
       prefix + "text` for command `echo`: invalid type: integer `5`, expected a string\""},
      {{{"text", "a"}, {"count", -1}},
       prefix + "count` for command `echo`: invalid value: integer `-1`, expected u32\""},
  };
  for (const auto& c : cases) EXPECT_EQ(call("echo", c.payload), c.expected) << c.payload;
}

TEST_F(CommandTableTest, BytesPayloadHasNoNamedValues) {
  auto headers = app.headers(kLocalOrigin);
  // Replaces the first header, so this relies on app.headers putting the content type first. The
  // octet-stream type makes the body a bytes payload, which has no keys to look up.
  headers[0].second = "application/octet-stream";
  auto response =
      app.request(*main, {"POST", "ipc://localhost/plugin%3Atest%7Cecho", headers,
                          std::string("\x01\x02")});
  EXPECT_EQ(testing::summary(response),
            "error \"invalid args `text` for command `echo`: command echo expected a value for key "
            "text but the IPC call used a bytes payload\"");
}

TEST_F(CommandTableTest, ArgumentWithoutNameMustBeOptional) {
  // The payload does hold a value under the empty key and the call still fails: the declaration
  // decides, not the data.
  EXPECT_EQ(call("nameless", {{"", "x"}}),
            "error \"invalid args `` for command `nameless`: command nameless has an argument "
            "with no name with a non-optional value\"");
  EXPECT_EQ(call("nameless_optional"), "ok false");
}

TEST_F(CommandTableTest, ManagedStateMustBeRegistered) {
  EXPECT_EQ(call("counter"),
            "error \"state not managed for field `counter` on command `counter`. You must call "
            "`.manage()` before using this command\"");
  // From here on the command increments this one shared object, so the second call answers 2
  // instead of starting again at 1.
  app.handle().manage(std::make_shared<Counter>());
  EXPECT_EQ(call("counter"), "ok 1");
  EXPECT_EQ(call("counter"), "ok 2");
}

TEST_F(CommandTableTest, CommandScopeJoinsTheScopesOfTheAllowingGrants) {
  // The allow lists of keys 4 and 9 are joined in grant order, a and b before d; the command then
  // appends the denied c.
  EXPECT_EQ(call("scope"), R"(ok ["a","b","d","!c"])");
}

TEST_F(CommandTableTest, ResultsAndFailuresBecomeReplies) {
  EXPECT_EQ(call("fails"), "error \"it broke\"");
  EXPECT_EQ(call("nothing"), "ok null");
  EXPECT_EQ(call("bytes"), std::string("raw \x01\x02", 6));
  EXPECT_EQ(call("unknown"), "error \"Command unknown not found\"");
}

TEST_F(CommandTableTest, AsyncCommandRepliesFromTheTaskRuntime) {
  EXPECT_EQ(call("later", {{"text", "t"}, {"count", 2}}), "ok \"main:t|2\"");
  // Arguments are checked before the task starts.
  EXPECT_EQ(call("later"),
            "error \"invalid args `text` for command `later`: command later missing required key "
            "text\"");
}

TEST(CommandTable, HandlerFormsReceiveTheCallersObjects) {
  TestApp app(testing::context_with(testing::local_grants({"plugin:test|forms"})));
  const AppManager* manager = &app.handle().manager();
  auto table = CommandTable().sync(
      "forms", [manager](const AppHandle& handle, const Webview& webview, NoArgs) -> Result<bool> {
        return &handle.manager() == manager && webview.label() == "side";
      });
  EXPECT_TRUE(app.handle().plugin(test_plugin(table)));
  auto side = app.open("side");
  EXPECT_EQ(app.call(*side, kLocalOrigin, "plugin:test|forms"), "ok true");

  auto by_webview = CommandTable().sync(
      "forms", [](const Webview& webview, NoArgs) { return Result<std::string>(webview.label()); });
  // Registers another plugin named "test" in the same app. The next call must reach the new table,
  // so a later registration takes the place of the earlier one.
  EXPECT_TRUE(app.handle().plugin(test_plugin(by_webview)));
  EXPECT_EQ(app.call(*side, kLocalOrigin, "plugin:test|forms"), "ok \"side\"");

  auto by_invoke = CommandTable().sync("forms", [](const Invoke& invoke, NoArgs) {
    // A missing acl would end the text in 99, which keeps it apart from an empty list ending in 0.
    // The single grant gives 1.
    return Result<std::string>(invoke.message.plugin + "/" + invoke.message.command + "/" +
                               std::to_string(invoke.acl ? invoke.acl->size() : 99));
  });
  EXPECT_TRUE(app.handle().plugin(test_plugin(by_invoke)));
  EXPECT_EQ(app.call(*side, kLocalOrigin, "plugin:test|forms"), "ok \"test/forms/1\"");
}

TEST(InvokeResolver, RepliesAtMostOnceAcrossThreads) {
  platform::headless::HeadlessToolkit toolkit;
  auto webview = std::make_shared<Webview>("w", "w", toolkit);
  std::atomic<int> replies{0};
  InvokeResolver resolver(webview, "cmd", 1, 2,
                          [&](const Webview&, const std::string&, InvokeResponse, CallbackFn,
                              CallbackFn) { ++replies; });
  constexpr int kThreads = 8;
  std::atomic<int> accepted{0};
  // Holds each thread back until all eight have arrived, so that their replies overlap as much as
  // possible.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread replies through its own copy, so the copies must share the record of having
    // replied. i is captured by value because the loop goes on changing it.
    threads.emplace_back([&, i, copy = resolver] {
      start.arrive_and_wait();
      // Odd threads resolve and even ones reject, four of each. The return value tells whether
      // that call won, and one may.
      if (i % 2 ? copy.resolve(Json(i)) : copy.reject("no")) ++accepted;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(replies.load(), 1);
  EXPECT_EQ(accepted.load(), 1);
  EXPECT_TRUE(resolver.replied());
  EXPECT_FALSE(resolver.resolve(Json(0)));
  EXPECT_EQ(replies.load(), 1);
}

TEST(InvokeResolver, AsyncReplyCarriesTheCallIds) {
  platform::headless::HeadlessToolkit toolkit;
  auto webview = std::make_shared<Webview>("w", "w", toolkit);
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::string> seen;
  InvokeResolver resolver(webview, "plugin:x|y", 7, 8,
                          [&](const Webview& target, const std::string& cmd, InvokeResponse reply,
                              CallbackFn callback, CallbackFn error) {
                            std::lock_guard lock(mutex);
                            seen = target.label() + " " + cmd + " " + std::to_string(callback) +
                                   " " + std::to_string(error) + " " +
                                   std::get<JsonText>(*reply).text;
                            done.notify_all();
                          });
  // The reply may come before or after the wait below begins. The mutex guards seen on both sides,
  // and the predicate catches a reply that came first.
  resolver.respond_async_serialized([]() -> Result<int> { return 42; });
  std::unique_lock lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(5), [&] { return seen.has_value(); }));
  EXPECT_EQ(*seen, "w plugin:x|y 7 8 42");
}

// The names a plugin serves are read back from its handler, for the tools that list them.
TEST(CommandTable, NamesTheCommandsAPluginServes) {
  auto table = CommandTable()
                   .sync("zeta", [](NoArgs) -> Result<void> { return {}; })
                   .async("alpha", [](NoArgs) -> Result<void> { return {}; })
                   .raw("mid", [](Invoke&) {});
  const auto plugin = test_plugin(table);
  const auto* found = CommandTable::of(*plugin);
  ASSERT_NE(found, nullptr);
  // Added as zeta, alpha, mid, the names come back sorted, with the raw entry beside the sync and
  // async ones.
  EXPECT_EQ(found->names(), (std::vector<std::string>{"alpha", "mid", "zeta"}));

  PluginBuilder hand_written("other");
  hand_written.invoke_handler([](Invoke&) { return false; });
  // A plain function used as handler has no table behind it, and neither has a plugin without a
  // handler, so callers of of() must expect null.
  EXPECT_EQ(CommandTable::of(*hand_written.try_build().value()), nullptr);
  EXPECT_EQ(CommandTable::of(*PluginBuilder("none").try_build().value()), nullptr);
}

}  // namespace
}  // namespace ombrel::ipc

// The process commands as a page reaches them: through the ipc scheme, the grants and their
// shell scope entries, and the plugin's command table.
#include "plugins/shell/process_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "plugins/shell/plugin.h"
#include "support/matchers.h"
#include "support/test_app.h"

namespace ombrel::shell {
namespace {

using ombrel::testing::TestApp;
using ::testing::HasSubstr;
using Json = nlohmann::json;

// Granted to the local page in granted_context and expected to be refused under the product's own
// grants in the last test.
const std::vector<std::string> kCommands = {"plugin:shell|execute", "plugin:shell|spawn",
                                            "plugin:shell|stdin_write", "plugin:shell|kill"};

// Grants the process commands to a local page and limits the programs they may start. The scopeKey
// of the first grant ties it to the entry "1" of commandScopes, which names sh, lister and cat.
// The program env comes from the global scope of the shell plugin, so both sources are exercised.
Json granted_context() {
  Json grants = ombrel::testing::local_grants(kCommands);
  grants["grants"][0]["scopeKey"] = 1;
  grants["commandScopes"] = {
      {"1",
       {{"allow", Json::array({
                      {{"name", "sh"}, {"cmd", "sh"}, {"args", true}},
                      {{"name", "lister"},
                       {"cmd", "ls"},
                       {"args", Json::array({"-d", {{"validator", R"(\w+)"}}})}},
                      {{"name", "cat"}, {"cmd", "cat"}},
                  })}}}};
  grants["globalScopes"] = {
      {"shell", {{"allow", Json::array({{{"name", "env"}, {"cmd", "/usr/bin/env"}}})}}}};
  return ombrel::testing::context_with(grants);
}

// Runs the commands from a local page and reads what they send back, both as direct replies and as
// channel messages. The messages arrive as scripts evaluated in the view, so the helpers below
// search those scripts.
class ProcessCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto plugin = build_plugin();
    ASSERT_THAT(plugin, IsOk());
    m_app =
        std::make_unique<TestApp>(granted_context(), std::vector<std::shared_ptr<Plugin>>{*plugin});
    m_view = m_app->open("main");
    ASSERT_NE(m_view, nullptr);
  }

  // Adds the plugin prefix to the command name and returns the reply as text that begins with ok
  // or error.
  std::string call(const std::string& command, const Json& payload) {
    return m_app->call_local(*m_view, "plugin:shell|" + command, payload);
  }

  // The channel messages evaluated in the page so far, as JSON texts.
  std::vector<std::string> channel_messages(int channel) {
    std::vector<std::string> out;
    // The comma after the number keeps channel 5 apart from a channel such as 50. What follows the
    // prefix is kept to the end of the script, so a message also carries its index, as in index: 0
    // })).
    const std::string prefix =
        "window.__OMBREL_INTERNALS__.runCallback(" + std::to_string(channel) + ", { message: ";
    for (const auto& script : m_app->evaluated(*m_view)) {
      if (script.starts_with(prefix)) out.push_back(script.substr(prefix.size()));
    }
    return out;
  }

  // Looks every 5 ms for up to 5 seconds and returns false when the text has not come by then. The
  // toolkit is drained on each turn before the scripts are read.
  bool wait_for_message(int channel, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      m_app->toolkit().drain();
      for (const auto& m : channel_messages(channel)) {
        if (m.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The forwarding task has sent everything and let go of the channel. Tests wait for this
  // before the application goes, since the task may still evaluate scripts until then.
  bool wait_for_end(int channel) {
    // The text stops after end: true, so the match does not depend on what else the closing script
    // holds.
    const std::string end = "runCallback(" + std::to_string(channel) + ", { end: true";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      m_app->toolkit().drain();
      for (const auto& script : m_app->evaluated(*m_view)) {
        if (script.find(end) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::unique_ptr<TestApp> m_app;
  // Declared after m_app and therefore released before it.
  std::shared_ptr<Webview> m_view;
};

TEST(JsCommandEvent, EachEventAsThePageReceivesIt) {
  // The text mode is left at its default encoding, which the byte-order mark case below shows to
  // be UTF-8.
  const OutputMode raw{OutputMode::Kind::Raw}, strict{}, text{OutputMode::Kind::Text};
  using Kind = CommandEvent::Kind;
  struct Case {
    CommandEvent event;
    OutputMode mode;
    std::string expected;
  };
  // The mode shapes the output bytes: a list of numbers when raw, a string otherwise. Output that
  // strict mode cannot decode turns into an Error event, so a page sees the failure in place of
  // the line. Error and Terminated events look the same in raw mode, and a child ended by a signal
  // has a null code.
  const Case cases[] = {
      {{Kind::Stdout, std::string("\x00\x0a\xff", 3), {}},
       raw,
       R"({"event":"Stdout","payload":[0,10,255]})"},
      {{Kind::Stderr, "", {}}, raw, R"({"event":"Stderr","payload":[]})"},
      {{Kind::Stdout, "h\xc3\xa9\n", {}}, strict, R"({"event":"Stdout","payload":"h\u00e9\n"})"},
      {{Kind::Stdout, "\xff", {}},
       strict,
       R"({"event":"Error","payload":"invalid utf-8 sequence of 1 bytes from index 0"})"},
      {{Kind::Stderr, "\xef\xbb\xbfx\xff", {}}, text, R"({"event":"Stderr","payload":"x\ufffd"})"},
      {{Kind::Error, "Broken pipe", {}}, raw, R"({"event":"Error","payload":"Broken pipe"})"},
      {{Kind::Terminated, "", {std::nullopt, 9}},
       raw,
       R"({"event":"Terminated","payload":{"code":null,"signal":9}})"},
  };
  for (const auto& c : cases) {
    // Both sides are parsed, so key order and the way a character is escaped do not matter.
    EXPECT_EQ(Json::parse(js_command_event(c.event, c.mode)), Json::parse(c.expected))
        << c.expected;
  }
}

TEST_F(ProcessCommands, ExecuteAndItsRefusals) {
  // A nonzero exit code is still a successful call, and the page finds the code in the reply.
  EXPECT_EQ(call("execute", {{"program", "sh"},
                             {"args", {"-c", "printf out; printf err >&2; exit 4"}},
                             {"options", Json::object()}}),
            R"(ok {"code":4,"signal":null,"stderr":"err","stdout":"out"})");
  // The scope fixes the first argument to -d, and that value is used in place of the -a sent by
  // the page. The output shows it: ls -d prints the name tmp, while ls -a would list what the
  // directory holds.
  EXPECT_EQ(call("execute",
                 {{"program", "lister"}, {"args", {"-a", "tmp"}}, {"options", {{"cwd", "/"}}}}),
            R"(ok {"code":0,"signal":null,"stderr":"","stdout":"tmp\n"})");
  // A null env clears the environment, so env has nothing to print.
  EXPECT_EQ(call("execute", {{"program", "env"}, {"options", {{"env", nullptr}}}}),
            R"(ok {"code":0,"signal":null,"stderr":"","stdout":""})");
  // The refusals come from different stages: the scope, the encoding name, the sidecar list, the
  // decoding of output and the decoding of arguments. The argument ../x contains a word character
  // and is still refused, so the validator has to match the whole argument. In the printf case the
  // child does run, and its byte ff fails as strict UTF-8.
  const std::pair<Json, std::string> refusals[] = {
      // The scope's own detail stays hidden.
      {{{"program", "lister"}, {"args", {"-a", "../x"}}, {"options", Json::object()}},
       R"(error "program not allowed on the configured shell scope: lister")"},
      {{{"program", "rm"}, {"options", Json::object()}},
       R"(error "program not allowed on the configured shell scope: rm")"},
      {{{"program", "sh"}, {"options", {{"encoding", "RAW"}}}}, R"(error "unknown encoding RAW")"},
      {{{"program", "lister"}, {"options", {{"sidecar", true}}}},
       R"(error "sidecar not configured under `ombrel.conf.json > bundle > externalBin`: lister")"},
      {{{"program", "sh"}, {"args", {"-c", "printf '\\377'"}}, {"options", Json::object()}},
       R"(error "invalid utf-8 sequence of 1 bytes from index 0")"},
      {{{"program", "sh"}, {"args", 5}, {"options", Json::object()}},
       R"(error "invalid args `args` for command `execute`: data did not match any variant of untagged enum ExecuteArgs")"},
  };
  for (const auto& [payload, reply] : refusals)
    EXPECT_EQ(call("execute", payload), reply) << payload;
}

TEST_F(ProcessCommands, SpawnWriteAndKill) {
  // The number after __CHANNEL__ is the id under which the page receives the events, and the
  // helpers are given the same 5.
  const std::string spawned = call(
      "spawn", {{"program", "cat"}, {"options", Json::object()}, {"onEvent", "__CHANNEL__:5"}});
  ASSERT_THAT(spawned, ::testing::StartsWith("ok "));
  // Skips the three characters of "ok " and leaves the process id.
  const std::string pid = spawned.substr(3);
  // The text hello is complete and comes back as a line, but wor has no newline yet and is held
  // until the next write. The bytes 108, 100 and 10 are ld and a newline, which make it world.
  EXPECT_EQ(call("stdin_write", {{"pid", std::stoul(pid)}, {"buffer", "hello\nwor"}}), "ok null");
  EXPECT_EQ(call("stdin_write", {{"pid", std::stoul(pid)}, {"buffer", {108, 100, 10}}}), "ok null");
  // The kill has to wait for this message, or cat could end before it has echoed the second line.
  ASSERT_TRUE(wait_for_message(5, "world"));
  EXPECT_EQ(call("kill", {{"pid", std::stoul(pid)}, {"cmd", "killChild"}}), "ok null");
  // Waiting for the end first makes the count of messages final.
  ASSERT_TRUE(wait_for_end(5));
  const auto messages = channel_messages(5);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], R"({"event":"Stdout","payload":"hello\n"}, index: 0 }))");
  EXPECT_EQ(messages[1], R"({"event":"Stdout","payload":"world\n"}, index: 1 }))");
  EXPECT_EQ(messages[2],
            R"({"event":"Terminated","payload":{"code":null,"signal":9}}, index: 2 }))");

  // Unknown ids are answered with null; the registry forgot the killed child.
  EXPECT_EQ(call("kill", {{"pid", std::stoul(pid)}}), "ok null");
  EXPECT_EQ(call("stdin_write", {{"pid", 1}, {"buffer", "x"}}), "ok null");
}

TEST_F(ProcessCommands, AChildThatDoesNotReadDoesNotHoldUpOtherCalls) {
  // With exec the shell becomes sleep and keeps its pid. Otherwise the kill could end the shell
  // alone, and a sleep left behind would hold the pipe open, so the write would not break.
  const std::string spawned = call("spawn", {{"program", "sh"},
                                             {"args", {"-c", "exec sleep 30"}},
                                             {"options", Json::object()},
                                             {"onEvent", "__CHANNEL__:6"}});
  ASSERT_THAT(spawned, ::testing::StartsWith("ok "));
  const auto pid = std::stoul(spawned.substr(3));
  // More than a pipe holds: this write cannot finish while the child sleeps.
  ombrel::testing::ReplySlot pending;
  // The request is sent by hand because its reply has to stay open while other calls are made; the
  // slot takes the reply when it comes. The path is plugin:shell|stdin_write with the colon and
  // the bar percent-encoded. The buffer has 1 << 20 bytes, which is 1048576.
  m_app->scheme(*m_view, "ipc")({"POST", "ipc://localhost/plugin%3Ashell%7Cstdin_write",
                                 m_app->headers(ombrel::testing::kLocalOrigin),
                                 Json{{"pid", pid}, {"buffer", std::string(1 << 20, 'x')}}.dump()},
                                pending.responder());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(call("execute",
                 {{"program", "sh"}, {"args", {"-c", "echo hi"}}, {"options", Json::object()}}),
            R"(ok {"code":0,"signal":null,"stderr":"","stdout":"hi\n"})");
  // The limit of 3 seconds is far below the 30 of the sleep, so a call held up by the write would
  // miss it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  // No reply yet, so the write was still waiting while the other command ran from start to end.
  EXPECT_EQ(pending.count(), 0);
  // Killing the child breaks the pipe, and the write answers with the system's text.
  EXPECT_EQ(call("kill", {{"pid", pid}}), "ok null");
  EXPECT_EQ(ombrel::testing::summary(pending.wait(std::chrono::seconds(5))),
            R"(error "Broken pipe")");
  EXPECT_TRUE(wait_for_end(6));
}

TEST(ProcessCommandGrants, TheProductRefusesAllFour) {
  auto plugin = build_plugin();
  ASSERT_THAT(plugin, IsOk());
  TestApp app(ombrel::testing::product_context_json(), {*plugin});
  auto main = app.open("main");
  // The payload lacks the buffer that stdin_write takes and the onEvent of spawn, yet the reply is
  // the permission error. The check therefore comes before the arguments are decoded.
  for (const auto& command : kCommands) {
    for (auto origin : {ombrel::testing::kServiceOrigin, ombrel::testing::kLocalOrigin}) {
      EXPECT_EQ(app.call(*main, origin, command,
                         {{"program", "sh"}, {"options", Json::object()}, {"pid", 1}}),
                "error \"Command " + command + " not allowed by ACL\"")
          << command << " " << origin;
    }
  }
}

}  // namespace
}  // namespace ombrel::shell

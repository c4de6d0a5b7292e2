// The process commands as a page reaches them: through the ipc scheme, the grants and their
// shell scope entries, and the plugin's command table.
#include "plugins/shell/process_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ombrel/ipc/channel.h"
#include "plugins/shell/binary_output.h"
#include "plugins/shell/nul.h"
#include "plugins/shell/plugin.h"
#include "shell/number_stream.h"
#include "support/matchers.h"
#include "support/test_app.h"

namespace ombrel::shell {
namespace {

using ombrel::testing::TestApp;
using ::testing::HasSubstr;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Used both ways: granted_context allows these commands, and the last test expects the product's
// context to refuse each of them.
const std::vector<std::string> kCommands = {"plugin:shell|execute", "plugin:shell|spawn",
                                            "plugin:shell|stdin_write", "plugin:shell|kill"};

// Builds the context the fixture runs under: the four process commands plus `open` and
// `webview_close`, with shell scope entries from two places, a command scope and the plugin's
// global scope.
Json granted_context() {
  std::vector<std::string> commands = kCommands;
  commands.insert(commands.end(), {"plugin:shell|open", "plugin:webview|webview_close"});
  Json grants = ombrel::testing::local_grants(commands);
  // Ties the first grant to the entry `"1"` of commandScopes below; the number and that key have
  // to stay the same.
  grants["grants"][0]["scopeKey"] = 1;
  // `args: true` lets `sh` take whatever the page sends, while a list fixes each position: a plain
  // string is a set argument and a validator is a pattern for the page's value. `cat` has no
  // `args`, and the tests run it without arguments. The `nul` command needs its explicit length of
  // 9 (7 for `/bin/sh`, the NUL, and `x`), since a plain literal would end at the NUL.
  grants["commandScopes"] = {
      {"1",
       {{"allow", Json::array({
                      {{"name", "sh"}, {"cmd", "sh"}, {"args", true}},
                      {{"name", "lister"},
                       {"cmd", "ls"},
                       {"args", Json::array({"-d", {{"validator", R"(\w+)"}}})}},
                      {{"name", "cat"}, {"cmd", "cat"}},
                      {{"name", "pdf"},
                       {"cmd", "cat"},
                       {"args", Json::array({{{"validator", R"(.*\.pdf)"}}})}},
                      {{"name", "nul"}, {"cmd", std::string("/bin/sh\0x", 9)}},
                  })}}}};
  // `env` is listed here and not under scope key 1, so running it shows that the global scope is
  // consulted as well.
  grants["globalScopes"] = {
      {"shell", {{"allow", Json::array({{{"name", "env"}, {"cmd", "/usr/bin/env"}}})}}}};
  return ombrel::testing::context_with(grants);
}

// Runs the plugin in a TestApp with one web view, `main`, and plays the page's part: calls go in
// through call_local, and channel events are read back from the scripts evaluated in the web view.
// The reading helpers look at m_view alone, so events of a child spawned from another web view are
// not seen by them.
class ProcessCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto plugin = build_plugin();
    ASSERT_THAT(plugin, IsOk());
    m_app =
        std::make_unique<TestApp>(granted_context(), std::vector<std::shared_ptr<Plugin>>{*plugin});
    m_view = m_app->open("main");
    // A fatal failure in SetUp keeps the test body from running, so the tests use m_view without
    // checking it.
    ASSERT_NE(m_view, nullptr);
  }

  std::string call(const std::string& command, const Json& payload) {
    return call_from(*m_view, command, payload);
  }
  std::string call_from(const Webview& webview, const std::string& command, const Json& payload) {
    return m_app->call_local(webview, "plugin:shell|" + command, payload);
  }

  // Spawns `program` with `args` from `webview`, its events on `channel`; the process id.
  std::uint32_t spawn_from(const Webview& webview, const std::string& program, const Json& args,
                           int channel) {
    const std::string spawned = call_from(webview, "spawn",
                                          {{"program", program},
                                           {"args", args},
                                           {"options", Json::object()},
                                           {"onEvent", "__CHANNEL__:" + std::to_string(channel)}});
    EXPECT_THAT(spawned, ::testing::StartsWith("ok "));
    // The reply `ok 123` gives 123. A failed spawn gives 0, because a function that returns a
    // value cannot use the ASSERT macros; callers may test for it.
    return spawned.starts_with("ok ") ? static_cast<std::uint32_t>(std::stoul(spawned.substr(3)))
                                      : 0;
  }

  // Spawns as the page script's `Command` does, asking for the binary form.
  void spawn_binary(const Json& args, const Json& options, int channel) {
    // The process id is dropped, so a script passed here has to end by itself; deliveries then
    // reads its channel up to the end marker.
    EXPECT_THAT(call("spawn", {{"program", "sh"},
                               {"args", args},
                               {"options", options},
                               {"onEvent", "__CHANNEL__:" + std::to_string(channel)},
                               {"binaryOutput", true}}),
                ::testing::StartsWith("ok "));
  }

  // The channel messages evaluated in the page so far, as JSON texts.
  std::vector<std::string> channel_messages(int channel) {
    std::vector<std::string> out;
    for (const auto& script : m_app->evaluated(*m_view)) {
      // Only the prefix is cut off. The rest still ends in `, index: N })`, and the tests compare
      // that tail too, which pins the order of the messages.
      if (script.starts_with(message_prefix(channel)))
        out.push_back(script.substr(message_prefix(channel).size()));
    }
    return out;
  }

  // The comma after the number matters: without it the prefix for channel 1 would also match
  // channel 10.
  static std::string message_prefix(int channel) {
    return "window.__OMBREL_INTERNALS__.runCallback(" + std::to_string(channel) + ", { message: ";
  }

  // Polls for up to five seconds, draining the toolkit in each round. The text has to lie within
  // one message; split over two it is not found.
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

  // One delivery on a channel as the page gets it: a JSON text, raw bytes, or the end marker.
  struct Delivery {
    // Json holds a message's JSON text and Raw its bytes; End has an empty body.
    enum class Kind { Json, Raw, End } kind;
    std::string body;
  };

  // The next delivery on `channel` after the script numbered `seen`, fetching a parked message
  // as the page's fetch script would; nothing once `deadline` has passed.
  std::optional<Delivery> next_delivery(int channel, std::size_t& seen,
                                        std::chrono::steady_clock::time_point deadline) {
    // A script for the channel comes in one of these forms: a fetch script that names a parked
    // message in this header, a callback with the message written inline as JSON or as a
    // `Uint8Array`, or the end marker. Scripts that fit none of them are passed over.
    const std::string header = "'Ombrel-Channel-Id': '";
    const std::string parked = "runCallback(" + std::to_string(channel) + ", { message: response";
    const std::string end = "runCallback(" + std::to_string(channel) + ", { end: true";
    const std::string inline_raw = "new Uint8Array(";
    while (std::chrono::steady_clock::now() < deadline) {
      // Equal means that each script so far has been looked at; `seen` goes up by one per script
      // and cannot overtake the size.
      if (seen == m_app->evaluated(*m_view).size()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const std::string script = m_app->evaluated(*m_view)[seen++];
      if (script.find(end) != std::string::npos) return Delivery{Delivery::Kind::End, ""};
      // Both parts are needed: the header holds the id to fetch, and the channel number in
      // `parked` keeps a message of another channel from being fetched here.
      if (const auto at = script.find(header);
          at != std::string::npos && script.find(parked) != std::string::npos) {
        // From `'Ombrel-Channel-Id': '42'` this takes `42`, up to the closing quote. That id, not
        // the channel number, is what the fetch is asked for.
        const auto from = at + header.size();
        const auto id = script.substr(from, script.find('\'', from) - from);
        const std::string fetched = m_app->call_local(*m_view, std::string(ipc::kChannelFetch),
                                                      Json::object(), {{"Ombrel-Channel-Id", id}});
        if (fetched.starts_with("raw ")) return Delivery{Delivery::Kind::Raw, fetched.substr(4)};
        EXPECT_THAT(fetched, ::testing::StartsWith("ok "));
        return Delivery{Delivery::Kind::Json, fetched.substr(3)};
      }
      if (!script.starts_with(message_prefix(channel))) continue;
      std::string message = script.substr(message_prefix(channel).size());
      // Searched from the back, because a payload may itself contain the text `, index: `.
      message.erase(message.rfind(", index: "));
      if (!message.starts_with(inline_raw)) return Delivery{Delivery::Kind::Json, message};
      std::string bytes;
      // Strips the wrapper around the number array: `new Uint8Array([104,105]).buffer` is 32
      // characters, less 15 in front and 8 behind leaves `[104,105]`, which becomes the bytes
      // `hi`.
      for (const auto& value : Json::parse(message.substr(
               inline_raw.size(), message.size() - inline_raw.size() - std::string(").buffer").size())))
        bytes.push_back(static_cast<char>(value.get<int>()));
      return Delivery{Delivery::Kind::Raw, bytes};
    }
    return std::nullopt;
  }

  // Every delivery on `channel` up to its end marker.
  std::vector<Delivery> deliveries(int channel) {
    std::vector<Delivery> out;
    std::size_t seen = 0;
    // One deadline covers the whole channel, not each delivery. The end marker is not added to the
    // result, so a finished child's Terminated event is the last element.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (auto next = next_delivery(channel, seen, deadline)) {
      if (next->kind == Delivery::Kind::End) return out;
      out.push_back(std::move(*next));
    }
    ADD_FAILURE() << "no end marker on channel " << channel;
    return out;
  }

  std::unique_ptr<TestApp> m_app;
  // Declared after m_app, so this reference is released before the application is destroyed.
  std::shared_ptr<Webview> m_view;
};

// The records of one binary message, as (tag, bytes).
std::vector<std::pair<int, std::string>> records_of(std::string_view message) {
  std::vector<std::pair<int, std::string>> out;
  while (!message.empty()) {
    // A cut record is reported as a failure and ends the loop; the records read before it are
    // still returned.
    if (message.size() < kRecordHeaderBytes) {
      ADD_FAILURE() << "a record header is cut";
      break;
    }
    std::uint32_t length = 0;
    // Byte 0 is the tag and bytes 1 to 4 are the length, lowest byte first, so the loop runs from
    // the highest down: 2c 01 00 00 gives 0x12c, or 300. The cast keeps bytes from 0x80 up from
    // being sign-extended into the result.
    for (int i = 4; i >= 1; --i) length = length << 8 | static_cast<unsigned char>(message[i]);
    // Has to come before the bytes are taken: substr would quietly return a shorter piece, and
    // remove_prefix past the end is undefined.
    if (message.size() < kRecordHeaderBytes + length) {
      ADD_FAILURE() << "a record is cut";
      break;
    }
    out.emplace_back(message[0], std::string(message.substr(kRecordHeaderBytes, length)));
    message.remove_prefix(kRecordHeaderBytes + length);
  }
  return out;
}

TEST(JsCommandEvent, EachEventAsThePageReceivesIt) {
  // The default-constructed mode is the strict one: output that is not valid UTF-8 turns into an
  // Error event instead of being repaired.
  const OutputMode raw{OutputMode::Kind::Raw}, strict{}, text{OutputMode::Kind::Text};
  using Kind = CommandEvent::Kind;
  struct Case {
    CommandEvent event;
    OutputMode mode;
    std::string expected;
  };
  // The same kind of bytes has three renderings. Raw gives an array of numbers, empty for no
  // bytes; strict gives a string or, for 0xff, an Error in place of the Stdout event; text drops a
  // leading byte order mark and puts U+FFFD for a bad byte. The first case passes its length
  // because its data starts with a NUL.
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
    EXPECT_EQ(Json::parse(js_command_event(c.event, c.mode)), Json::parse(c.expected))
        << c.expected;
  }
}

TEST_F(ProcessCommands, ExecuteAndItsRefusals) {
  // The reply is compared as text, so the order of its keys counts here.
  EXPECT_EQ(call("execute", {{"program", "sh"},
                             {"args", {"-c", "printf out; printf err >&2; exit 4"}},
                             {"options", Json::object()}}),
            R"(ok {"code":4,"signal":null,"stderr":"err","stdout":"out"})");
  // The set argument wins over the page's: the page sends `-a`, but `ls` runs with `-d` and prints
  // `tmp` itself, not what the directory holds. The relative name also shows that `cwd` is
  // applied.
  EXPECT_EQ(call("execute",
                 {{"program", "lister"}, {"args", {"-a", "tmp"}}, {"options", {{"cwd", "/"}}}}),
            R"(ok {"code":0,"signal":null,"stderr":"","stdout":"tmp\n"})");
  // With `env` null the child starts with an empty environment, so there is nothing for `env` to
  // print.
  EXPECT_EQ(call("execute", {{"program", "env"}, {"options", {{"env", nullptr}}}}),
            R"(ok {"code":0,"signal":null,"stderr":"","stdout":""})");
  // In the printf case the shell turns `\377` into the byte 0xff. The default encoding cannot
  // decode it, so the whole call answers with an error although the child ran to its end.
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
  const std::string spawned = call(
      "spawn", {{"program", "cat"}, {"options", Json::object()}, {"onEvent", "__CHANNEL__:5"}});
  ASSERT_THAT(spawned, ::testing::StartsWith("ok "));
  const std::string pid = spawned.substr(3);
  // A buffer may be a string or an array of byte values. 108, 100, 10 is `ld` and a line end, so
  // the two writes together complete the line `world`.
  EXPECT_EQ(call("stdin_write", {{"pid", std::stoul(pid)}, {"buffer", "hello\nwor"}}), "ok null");
  EXPECT_EQ(call("stdin_write", {{"pid", std::stoul(pid)}, {"buffer", {108, 100, 10}}}), "ok null");
  // The echo has to arrive before the kill: signal 9 gives `cat` no chance to write out what it
  // has read.
  ASSERT_TRUE(wait_for_message(5, "world"));
  EXPECT_EQ(call("kill", {{"pid", std::stoul(pid)}, {"cmd", "killChild"}}), "ok null");
  ASSERT_TRUE(wait_for_end(5));
  const auto messages = channel_messages(5);
  // Two lines and the end, though the writes were cut in the middle of a word: `wor` is held back
  // until its line is complete.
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
  // `exec` makes sleep the child itself. Otherwise the kill could end the shell alone and leave a
  // sleep that still holds the pipe's read end, and the write would not break.
  const std::string spawned = call("spawn", {{"program", "sh"},
                                             {"args", {"-c", "exec sleep 30"}},
                                             {"options", Json::object()},
                                             {"onEvent", "__CHANNEL__:6"}});
  ASSERT_THAT(spawned, ::testing::StartsWith("ok "));
  const auto pid = std::stoul(spawned.substr(3));
  // More than a pipe holds: this write cannot finish while the child sleeps.
  ombrel::testing::ReplySlot pending;
  // Goes to the scheme handler directly, since call returns the reply and would therefore wait for
  // this one. The command is percent-encoded in the url: `%3A` is the colon and `%7C` the bar.
  m_app->scheme(*m_view, "ipc")({"POST", "ipc://localhost/plugin%3Ashell%7Cstdin_write",
                                 m_app->headers(ombrel::testing::kLocalOrigin),
                                 Json{{"pid", pid}, {"buffer", std::string(1 << 20, 'x')}}.dump()},
                                pending.responder());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(call("execute",
                 {{"program", "sh"}, {"args", {"-c", "echo hi"}}, {"options", Json::object()}}),
            R"(ok {"code":0,"signal":null,"stderr":"","stdout":"hi\n"})");
  // Three seconds lies far below the child's thirty, so an execute that had waited for the sleeper
  // would show.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  // Checked before the kill, while the write must still be open; this shows that execute was
  // answered alongside it and not after it.
  EXPECT_EQ(pending.count(), 0);
  // Killing the child breaks the pipe, and the write answers with the system's text.
  EXPECT_EQ(call("kill", {{"pid", pid}}), "ok null");
  EXPECT_EQ(ombrel::testing::summary(pending.wait(std::chrono::seconds(5))),
            R"(error "Broken pipe")");
  EXPECT_TRUE(wait_for_end(6));
}

TEST_F(ProcessCommands, NulBytesAreRefusedWhereTheSystemWouldCutTheText) {
  // The length is needed: built from the literal alone the string would be empty.
  const std::string nul("\0", 1);
  const Json no_options = Json::object();
  const auto with = [](Json options) { return Json{{"program", "sh"}, {"options", options}}; };
  struct Case {
    std::string what;
    std::string command;
    Json payload;
  };
  // In the first case the NUL comes from the scope entry named `nul`; in the others it is in the
  // page's payload. The bare `/tmp` in front of the NUL is a real directory, so a cut text would
  // pass unnoticed.
  const Case cases[] = {
      {"program", "execute", {{"program", "nul"}, {"options", no_options}}},
      // The validator sees ".pdf" at the end; the program would get the path before the NUL.
      {"argument",
       "execute",
       {{"program", "pdf"}, {"args", {"/etc/hostname" + nul + ".pdf"}}, {"options", no_options}}},
      {"argument of a spawn",
       "spawn",
       {{"program", "pdf"},
        {"args", {"/etc/hostname" + nul + ".pdf"}},
        {"options", no_options},
        {"onEvent", "__CHANNEL__:3"}}},
      {"working directory", "execute", with({{"cwd", "/tmp" + nul + "/x"}})},
      {"environment name", "execute", with({{"env", {{"A" + nul + "B", "v"}}}})},
      {"environment value", "execute", with({{"env", {{"A", "v" + nul + "w"}}}})},
      {"path to open", "open", {{"path", "https://example.com/" + nul + "x"}}},
  };
  for (const auto& c : cases) {
    // One text answers for each place without saying which; `what` tells the cases apart when one
    // fails.
    EXPECT_EQ(call(c.command, c.payload), "error " + Json(std::string(kNulRefused)).dump())
        << c.what;
  }
}

TEST_F(ProcessCommands, AChildAnswersOnlyTheWebviewThatSpawnedIt) {
  auto other = m_app->open("other");
  ASSERT_NE(other, nullptr);
  const auto pid = spawn_from(*m_view, "cat", nullptr, 7);
  // Another web view gets the answers of an unknown id, and reaches nothing.
  EXPECT_EQ(call_from(*other, "stdin_write", {{"pid", pid}, {"buffer", "other\n"}}), "ok null");
  EXPECT_EQ(call_from(*other, "kill", {{"pid", pid}}), "ok null");
  EXPECT_EQ(call("stdin_write", {{"pid", pid}, {"buffer", "mine\n"}}), "ok null");
  ASSERT_TRUE(wait_for_message(7, "mine"));
  EXPECT_EQ(call("kill", {{"pid", pid}}), "ok null");
  ASSERT_TRUE(wait_for_end(7));
  // The full list is compared because `other` was sent first: had it reached the child, it would
  // stand at index 0.
  EXPECT_THAT(channel_messages(7),
              ::testing::ElementsAre(
                  R"({"event":"Stdout","payload":"mine\n"}, index: 0 }))",
                  R"({"event":"Terminated","payload":{"code":null,"signal":9}}, index: 1 }))"));
}

bool process_gone(std::uint32_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    // Signal 0 delivers nothing and just asks whether the process exists. A child that has ended
    // but has not been waited for still exists, so this also waits until it is reaped. ESRCH is
    // required because kill can also fail for a process that is there, with EPERM.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST_F(ProcessCommands, ChildrenGoWithTheWebviewThatSpawnedThem) {
  auto other = m_app->open("other");
  ASSERT_NE(other, nullptr);
  const auto theirs = spawn_from(*other, "sh", {"-c", "exec sleep 30"}, 8);
  const auto mine = spawn_from(*m_view, "cat", nullptr, 9);
  // The close is asked for by `main`, the web view that stays, and names the other one by its
  // label.
  EXPECT_EQ(m_app->call_local(*m_view, "plugin:webview|webview_close", {{"label", "other"}}),
            "ok null");
  EXPECT_TRUE(process_gone(theirs)) << "the closed web view's child still runs";
  // Only the closed web view's child may go: `cat`, spawned from `main`, has to answer still.
  EXPECT_EQ(call("stdin_write", {{"pid", mine}, {"buffer", "still here\n"}}), "ok null");
  EXPECT_TRUE(wait_for_message(9, "still here"));
  EXPECT_EQ(call("kill", {{"pid", mine}}), "ok null");
  EXPECT_TRUE(wait_for_end(9));
}

TEST_F(ProcessCommands, APagesPathDoesNotChooseTheProgram) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  const fs::path dir = fs::temp_directory_path() / ("shell_path_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The temporary stream is closed at the end of this statement, so the script is complete before
  // it is made executable and could be run.
  std::ofstream(dir / "sh") << "#!/bin/sh\necho impostor\n";
  fs::permissions(dir / "sh", fs::perms::owner_all);
  // The child sees the page's PATH, but `sh` itself is not looked up there; otherwise the output
  // would be `impostor`. `echo` is built into the shell, so it works with a PATH that holds
  // nothing else.
  EXPECT_EQ(call("execute", {{"program", "sh"},
                             {"args", {"-c", "echo \"$PATH\""}},
                             {"options", {{"env", {{"PATH", dir.string()}}}}}}),
            R"(ok {"code":0,"signal":null,"stderr":"","stdout":")" + dir.string() + R"(\n"})");
  fs::remove_all(dir);
}

// The page fetches what the channel parks as fast as it is handed over; what waits between
// the child and the page stays within the channel's bound plus one message.
TEST_F(ProcessCommands, AnEndlessLineStreamsWithinTheChannelBound) {
  constexpr std::uint64_t kLast = 8600000;  // a little over 64 MiB
  const auto pid =
      spawn_from(*m_view, "sh", {"-c", "seq 1 " + std::to_string(kLast) + " | tr '\\n' ' '"}, 10);
  ASSERT_NE(pid, 0u);
  auto queue = m_app->handle().state<ipc::ChannelDataIpcQueue>();
  ASSERT_NE(queue, nullptr);
  const std::string header = "'Ombrel-Channel-Id': '";
  const std::string end = "runCallback(10, { end: true";
  testing::NumberStream expected;
  std::uint64_t received = 0;
  std::size_t largest = 0, most_parked = 0, seen = 0;
  std::optional<Json> terminated;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    // Sampled at the top of each round, before this round's fetch.
    most_parked = std::max(most_parked, queue->size());
    if (seen == m_app->evaluated(*m_view).size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    const std::string script = m_app->evaluated(*m_view)[seen++];
    std::string message;
    // The header alone decides here, without the channel number, as this test opens no channel but
    // 10.
    if (const auto at = script.find(header); at != std::string::npos) {
      const auto id = script.substr(at + header.size(),
                                    script.find('\'', at + header.size()) - at - header.size());
      const std::string fetched = m_app->call_local(*m_view, std::string(ipc::kChannelFetch),
                                                    Json::object(), {{"Ombrel-Channel-Id", id}});
      ASSERT_THAT(fetched, ::testing::StartsWith("ok "));
      message = fetched.substr(3);
    } else if (script.starts_with(message_prefix(10))) {
      message = script.substr(message_prefix(10).size());
      message.erase(message.rfind(", index: "));
    } else {
      // What is left is either the end marker or a script of no interest; both carry no message,
      // so the round ends here.
      ended = script.find(end) != std::string::npos;
      continue;
    }
    largest = std::max(largest, message.size());
    const Json event = Json::parse(message);
    if (event["event"] == "Terminated") {
      // Kept for later, and the loop goes on: the end marker still has to come.
      terminated = event["payload"];
      continue;
    }
    ASSERT_EQ(event["event"], "Stdout") << message.substr(0, 200);
    const auto& piece = event["payload"].get_ref<const std::string&>();
    // take moves the expected stream on by the same number of bytes, so the pieces may be cut
    // anywhere, but a lost, repeated or swapped piece fails at the first one that differs.
    ASSERT_EQ(piece, expected.take(piece.size())) << "at byte " << received;
    received += piece.size();
  }
  ASSERT_TRUE(ended);
  // Numbers of seven digits take eight bytes with their space: 7,600,001 of them make 60,800,008,
  // and the shorter ones add 6,888,888, so 67,688,896 bytes are due.
  EXPECT_EQ(received, testing::NumberStream::length_through(kLast));
  EXPECT_EQ(terminated, (Json{{"code", 0}, {"signal", nullptr}}));
  // Room for the JSON around the payload, `{"event":"Stdout","payload":""}`, which is 31
  // characters. Digits and spaces need no escapes, so the payload itself does not grow.
  constexpr std::size_t kEnvelope = 64;
  EXPECT_LE(largest, kMaxLineBytes + kEnvelope);
  // One message parked ahead of the bound, and the one the page is fetching.
  EXPECT_LE(most_parked, 2u);
}

// Under the extension a message carries the records of many reads, in order, up to the
// channel's bound; the end keeps its JSON form.
TEST_F(ProcessCommands, TheBinaryFormJoinsReadsInOrder) {
  constexpr std::uint64_t kLast = 400000;  // some 2.7 MB
  // The single `e` goes to stderr after the long stdout text, so both tags occur on one channel.
  spawn_binary({"-c", "seq 1 " + std::to_string(kLast) + " | tr '\\n' ' '; printf e >&2"},
               {{"encoding", "raw"}}, 11);
  // A page that is slow to fetch: what arrives meanwhile is joined.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto all = deliveries(11);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(Json::parse(all.back().body),
            (Json{{"event", "Terminated"}, {"payload", {{"code", 0}, {"signal", nullptr}}}}));
  testing::NumberStream expected;
  std::uint64_t received = 0;
  std::string errors;
  std::size_t largest = 0;
  // The last delivery is the Terminated event checked above, so the loop stops one short of it.
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    ASSERT_EQ(all[i].kind, Delivery::Kind::Raw) << i;
    largest = std::max(largest, all[i].body.size());
    for (const auto& [tag, bytes] : records_of(all[i].body)) {
      // Joining puts records side by side but does not merge them: each still holds no more than
      // one read.
      EXPECT_LE(bytes.size(), kReadBufferSize);
      // Collected apart, because stdout and stderr are separate pipes and the place of `e` among
      // the stdout records is not fixed.
      if (tag == kStderrTag) {
        errors += bytes;
        continue;
      }
      ASSERT_EQ(tag, kStdoutTag);
      ASSERT_EQ(bytes, expected.take(bytes.size())) << "at byte " << received;
      received += bytes.size();
    }
  }
  EXPECT_EQ(received, testing::NumberStream::length_through(kLast));
  EXPECT_EQ(errors, "e");
  EXPECT_LE(largest, ipc::kMaxParkedBytes);
  // The upper bound alone would also hold if each read went out by itself; this lower one shows
  // that the pause led to messages of many records.
  EXPECT_GE(largest, ipc::kMaxParkedBytes / 2) << "reads were not joined";
}

// Text arrives decoded to UTF-8, a record per line; what the JSON form turns into an Error
// event stays one, between the records before and after it.
TEST_F(ProcessCommands, TheBinaryFormCarriesEachModesEvents) {
  const std::string terminated = R"({"event":"Terminated","payload":{"code":0,"signal":null}})";
  struct Case {
    Json options;
    std::string script;
    std::vector<std::string> expected;  // "out:" or "err:" and a record's bytes, or JSON
  };
  // With no encoding the bad line becomes a JSON Error between two records. With `utf-8` named,
  // the byte order mark (octal 357 273 277) is dropped and 0xff becomes U+FFFD, written ef bf bd.
  // In windows-1252 octal 351 is é, which arrives as c3 a9. Raw keeps the NUL, hence the explicit
  // length of 7: four for `err:` and three bytes of data.
  const Case cases[] = {
      {Json::object(),
       R"(printf 'a\n\377\nb\n')",
       {"out:a\n", R"({"event":"Error","payload":"invalid utf-8 sequence of 1 bytes from index 0"})",
        "out:b\n", terminated}},
      {{{"encoding", "utf-8"}},
       R"(printf '\357\273\277x\n\377\n')",
       {"out:x\n", "out:\xef\xbf\xbd\n", terminated}},
      {{{"encoding", "windows-1252"}}, R"(printf '\351t\n')", {"out:\xc3\xa9t\n", terminated}},
      {{{"encoding", "raw"}}, R"(printf 'e\0\n' >&2)", {std::string("err:e\0\n", 7), terminated}},
  };
  // Each case needs a channel of its own: the web view's scripts pile up over the loop, and
  // deliveries reads them from the first one on.
  int channel = 20;
  for (const auto& c : cases) {
    spawn_binary({"-c", c.script}, c.options, channel);
    std::vector<std::string> got;
    for (const auto& delivery : deliveries(channel)) {
      if (delivery.kind == Delivery::Kind::Json) {
        got.push_back(delivery.body);
        continue;
      }
      // The records are laid out flat, because how many of them share a message depends on timing;
      // only their order and bytes are compared.
      for (const auto& [tag, bytes] : records_of(delivery.body))
        got.push_back((tag == kStdoutTag ? "out:" : "err:") + bytes);
    }
    EXPECT_EQ(got, c.expected) << c.script;
    ++channel;
  }
}

// Uses the product's own context in place of granted_context, and expects the refusal for the
// service origin as well as the local one.
TEST(ProcessCommandGrants, TheProductRefusesAllFour) {
  auto plugin = build_plugin();
  ASSERT_THAT(plugin, IsOk());
  TestApp app(ombrel::testing::product_context_json(), {*plugin});
  auto main = app.open("main");
  for (const auto& command : kCommands) {
    for (auto origin : {ombrel::testing::kServiceOrigin, ombrel::testing::kLocalOrigin}) {
      // One payload serves all the commands; the expected answer names the command and the ACL,
      // and nothing about the arguments.
      EXPECT_EQ(app.call(*main, origin, command,
                         {{"program", "sh"}, {"options", Json::object()}, {"pid", 1}}),
                "error \"Command " + command + " not allowed by ACL\"")
          << command << " " << origin;
    }
  }
}

}  // namespace
}  // namespace ombrel::shell

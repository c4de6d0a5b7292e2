/*
 * Sends calls through both ways in, the ipc scheme handler and the message handler, and checks who
 * gets through and what comes back. A scheme request has its method, headers and invoke key
 * checked before its body is read; then come the grant check for window and origin and the routing
 * to a plugin or the application handler. Several tests pin this order with requests that would
 * fail at two steps, and look at which step answers. Stub plugins make a call that gets through
 * visible as an answer. The last test covers which URLs count as local content.
 */
#include "ombrel/ipc/dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ombrel/base/format.h"
#include "ombrel/ipc/command_table.h"
#include "ombrel/ipc/protocol.h"
#include "support/matchers.h"
#include "support/test_app.h"

namespace ombrel::ipc {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::kLocalOrigin;
using testing::kServiceOrigin;
using ::testing::Not;
using testing::TestApp;

// Reads path alone. Further payload keys are ignored, which lets the nesting test add a deep key
// without changing the answer.
struct PathArgs {
  std::string path;
  static constexpr auto fields() { return args(arg("path", &PathArgs::path)); }
};

std::shared_ptr<Plugin> plugin(std::string name, const CommandTable& table) {
  PluginBuilder builder(std::move(name));
  builder.invoke_handler(table.handler());
  auto built = builder.try_build();
  EXPECT_TRUE(built);
  return *built;
}

// A shell plugin whose open command answers with its argument.
std::shared_ptr<Plugin> echo_shell() {
  return plugin("shell", CommandTable().sync("open", [](PathArgs args) -> Result<std::string> {
    return args.path;
  }));
}

// Stands in for the framework's event plugin, so that a granted call shows up as an answer.
std::shared_ptr<Plugin> stub_event() {
  return plugin("event", CommandTable().sync("listen", [](NoArgs) -> Result<std::string> {
    return std::string("listened");
  }));
}

// A channel plugin whose fetch answers with the channel id header.
std::shared_ptr<Plugin> echo_channel() {
  return plugin(
      "__OMBREL_CHANNEL__",
      CommandTable().sync("fetch", [](const Invoke& invoke, NoArgs) -> Result<std::string> {
        const std::string* id = invoke.message.header("Ombrel-Channel-Id");
        if (!id) return fail("missing channel id header");
        return *id;
      }));
}

std::string not_allowed(std::string_view cmd) {
  return "error \"Command " + std::string(cmd) + " not allowed by ACL\"";
}

// The product's grants: the service origin may open links from the main window, local content
// of the main window may call the framework's commands, nothing else is allowed.
TEST(Dispatch, ProductGrantsDecideWhoMayCallWhat) {
  // Of the plugins called here, just shell and event are supplied. A call to updater or tray that
  // passes the grants ends in a plugin-not-found error, which sets it apart from a refusal by the
  // grants.
  TestApp app(testing::product_context_json(), {echo_shell(), stub_event()});
  auto main = app.open("main");
  auto other = app.open("other");
  const Json link = {{"path", "https://example.com"}};
  struct Case {
    std::shared_ptr<Webview> webview;
    std::string origin;
    std::string cmd;
    std::string expected;
  };
  // The origin is matched without path and query, so a page URL of the service passes like the
  // bare origin, but the same host over http is refused. The window counts too: other is refused
  // the link that main may open from the same origin.
  const Case cases[] = {
      {main, std::string(kServiceOrigin), "plugin:shell|open", "ok \"https://example.com\""},
      {main, "https://app.varnek.io/home?x=1", "plugin:shell|open", "ok \"https://example.com\""},
      {main, std::string(kLocalOrigin), "plugin:shell|open", "ok \"https://example.com\""},
      {main, std::string(kServiceOrigin), "plugin:event|listen",
       not_allowed("plugin:event|listen")},
      {main, std::string(kServiceOrigin), "plugin:updater|check",
       not_allowed("plugin:updater|check")},
      {other, std::string(kServiceOrigin), "plugin:shell|open", not_allowed("plugin:shell|open")},
      {main, "http://app.varnek.io", "plugin:shell|open", not_allowed("plugin:shell|open")},
      {main, "https://evil.example", "plugin:shell|open", not_allowed("plugin:shell|open")},
      // Granted to local content: the gate lets them through to routing.
      {main, std::string(kLocalOrigin), "plugin:event|listen", "ok \"listened\""},
      {main, std::string(kLocalOrigin), "plugin:updater|check",
       "error \"plugin updater not found\""},
      {other, std::string(kLocalOrigin), "plugin:event|listen", not_allowed("plugin:event|listen")},
      // The page script's tray namespace reaches no plugin: the hosted page is refused first.
      {main, std::string(kServiceOrigin), "plugin:tray|new", not_allowed("plugin:tray|new")},
      {main, std::string(kLocalOrigin), "plugin:tray|new", "error \"plugin tray not found\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app.call(*c.webview, c.origin, c.cmd, link), c.expected)
        << c.webview->label() << " " << c.origin << " " << c.cmd;
  }
}

// No tray or nosuch plugin is supplied. Local content holds a grant for tray and so learns that it
// is missing. The service origin gets a refusal for both names, which says nothing about whether
// the plugins exist.
TEST(Dispatch, GateRunsBeforePluginLookup) {
  TestApp app(testing::product_context_json());
  auto main = app.open("main");
  EXPECT_EQ(app.call(*main, kLocalOrigin, "plugin:tray|new"), "error \"plugin tray not found\"");
  EXPECT_EQ(app.call(*main, kServiceOrigin, "plugin:tray|new"), not_allowed("plugin:tray|new"));
  EXPECT_EQ(app.call(*main, kServiceOrigin, "plugin:nosuch|x"), not_allowed("plugin:nosuch|x"));
}

TEST(Dispatch, CommandWithoutBarAsksForAnEmptyName) {
  {
    TestApp app(testing::product_context_json());
    auto main = app.open("main");
    EXPECT_EQ(app.call(*main, kLocalOrigin, "plugin:window"), not_allowed("plugin:window"));
  }
  // Here the grant names the bare string plugin:window, so the call passes the check. Without a
  // bar the command name is empty, which leaves two spaces in the reply.
  TestApp app(testing::context_with(testing::local_grants({"plugin:window"})));
  auto main = app.open("main");
  EXPECT_EQ(app.call(*main, kLocalOrigin, "plugin:window"), "error \"Command  not found\"");
}

// The origin used here holds no grant, so the answer shows that fetch itself is let past the
// check.
TEST(Dispatch, ChannelFetchNeedsNoGrant) {
  TestApp app(testing::product_context_json(), {echo_channel()});
  auto main = app.open("main");
  auto request =
      platform::SchemeRequest{"POST", "ipc://localhost/plugin%3A__OMBREL_CHANNEL__%7Cfetch",
                              app.headers("https://elsewhere.example"), std::string()};
  request.headers.emplace_back("Ombrel-Channel-Id", "7");
  EXPECT_EQ(testing::summary(app.request(*main, request)), "ok \"7\"");
  // Another command of the same plugin is gated as usual.
  EXPECT_EQ(app.call(*main, "https://elsewhere.example", "plugin:__OMBREL_CHANNEL__|other"),
            not_allowed("plugin:__OMBREL_CHANNEL__|other"));
}

TEST(Dispatch, ApplicationCommandsGoToTheApplicationHandler) {
  TestApp app(testing::product_context_json());
  auto main = app.open("main");
  // No handler installed: not found, and no grant is needed to learn that.
  EXPECT_EQ(app.call(*main, kServiceOrigin, "hello"), "error \"Command hello not found\"");

  // The handler is installed as managed state. Its return value says whether it took the call: for
  // hello it replies and returns true, for bye it returns false without replying, and the caller
  // gets the not-found error.
  app.handle().manage(std::make_shared<AppInvokeHandler>(AppInvokeHandler{[](Invoke& invoke) {
    if (invoke.message.command != "hello") return false;
    invoke.resolver.resolve(Json(invoke.message.plugin.empty() ? "hi" : "plugin?"));
    return true;
  }}));
  EXPECT_EQ(app.call(*main, kServiceOrigin, "hello"), "ok \"hi\"");
  EXPECT_EQ(app.call(*main, kServiceOrigin, "bye"), "error \"Command bye not found\"");
}

TEST(Dispatch, AppManifestMakesApplicationCommandsNeedGrants) {
  Json capabilities = testing::local_grants({"hello"});
  // With this flag, application commands go through the grant check like plugin commands. The
  // service origin, which could call hello without a grant in the previous test, is now refused.
  capabilities["hasAppManifest"] = true;
  TestApp app(testing::context_with(capabilities));
  auto main = app.open("main");
  EXPECT_EQ(app.call(*main, kServiceOrigin, "hello"), not_allowed("hello"));
  EXPECT_EQ(app.call(*main, kLocalOrigin, "hello"), "error \"Command hello not found\"");
}

TEST(Dispatch, InvokeKeyMismatchIsDroppedWithOneLineNamingNoKey) {
  TestApp app(testing::product_context_json(), {echo_shell()});
  auto main = app.open("main");
  const std::string& key = app.invoke_key();
  // The third entry is a true prefix of the real key, so a comparison that stopped at the shorter
  // length would accept it.
  const std::pair<const char*, std::string> keys[] = {
      {"wrong", "wrong-key-0123456789"},
      {"empty", ""},
      {"the key less its last character", key.substr(0, key.size() - 1)},
  };
  for (const auto& [what, wrong] : keys) {
    SCOPED_TRACE(what);
    auto headers = app.headers(kServiceOrigin);
    for (auto& [name, value] : headers) {
      if (name == "Ombrel-Invoke-Key") value = wrong;
    }
    ::testing::internal::CaptureStderr();
    // The wrong key goes through both transports, first the scheme handler and then a posted
    // message, which accounts for the two log lines counted below. A slot count of 0 means the
    // scheme request got no answer, not even an error.
    testing::ReplySlot slot;
    app.scheme(*main, "ipc")(
        {"POST", "ipc://localhost/plugin%3Ashell%7Copen", headers, std::string(R"({"path":"x"})")},
        slot.responder());
    auto scripts = app.post_message(*main, app.message("plugin:shell|open", {{"path", "x"}}, wrong),
                                    std::string(kServiceOrigin), std::chrono::milliseconds(50));
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(slot.count(), 0);
    EXPECT_THAT(scripts, ::testing::IsEmpty());
    EXPECT_THAT(err, HasSubstr("__OMBREL_INVOKE_KEY__"));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);  // one line per dropped call
    // An empty search text is found in every string, so for the empty key this check would fail
    // whatever was logged.
    if (!wrong.empty()) {
      EXPECT_THAT(err, Not(HasSubstr(wrong)));
    }
    EXPECT_THAT(err, Not(HasSubstr(key)));
  }
}

TEST(SchemeHandler, EveryAnswerCarriesTheCorsHeaders) {
  TestApp app(testing::product_context_json(), {echo_shell()});
  auto main = app.open("main");
  const auto post = [&](platform::Headers headers) {
    return platform::SchemeRequest{"POST", "ipc://localhost/plugin%3Ashell%7Copen",
                                   std::move(headers), std::string(R"({"path":"p"})")};
  };
  // The removal below goes by position, so app.headers must keep Origin as its second entry.
  auto bad_headers = app.headers(kServiceOrigin);
  bad_headers.erase(bad_headers.begin() + 1);  // Origin
  struct Case {
    platform::SchemeRequest request;
    int status;
    std::string body;
  };
  // OPTIONS and GET are sent without headers and still get 200 and 405, so the method is judged
  // before the headers. A refusal by the grants has status 200 with the error text as body; 405
  // and 500 mark requests that failed before dispatch.
  const Case cases[] = {
      {{"OPTIONS", "ipc://localhost/anything", {}, {}}, 200, ""},
      {{"GET", "ipc://localhost/plugin%3Ashell%7Copen", {}, {}},
       405,
       std::string(kMethodNotAllowed)},
      {{"PUT", "ipc://localhost/x", app.headers(kServiceOrigin), std::string("{}")},
       405,
       std::string(kMethodNotAllowed)},
      {post(bad_headers), 500, std::string(kMissingOrigin)},
      {post(app.headers(kServiceOrigin)), 200, "\"p\""},
      {post(app.headers("https://evil.example")), 200,
       "\"Command plugin:shell|open not allowed by ACL\""},
  };
  for (const auto& c : cases) {
    auto response = app.request(*main, c.request);
    ASSERT_TRUE(response) << c.request.method;
    EXPECT_EQ(response->status, c.status) << c.request.method << " " << c.body;
    EXPECT_EQ(response->body, c.body);
    const std::string* allow = find_header(response->headers, "Access-Control-Allow-Origin");
    const std::string* expose = find_header(response->headers, "Access-Control-Expose-Headers");
    ASSERT_TRUE(allow && expose) << c.request.method << " " << c.body;
    EXPECT_EQ(*allow, "*");
    EXPECT_EQ(*expose, "Ombrel-Response");
    if (c.status != 200) {
      EXPECT_EQ(*find_header(response->headers, "Content-Type"), "text/plain");
    }
  }
}

TEST(SchemeHandler, EmptyJsonBodyRunsWithEmptyArguments) {
  TestApp app(testing::context_with(testing::local_grants({"plugin:probe|args"})),
              {plugin("probe", CommandTable().sync("args", [](const Invoke& invoke, NoArgs) {
                // Sends the parsed payload straight back. std::get throws if the payload holds
                // bytes, so the empty body has to arrive as Json, and the reply shows that it
                // became an empty object.
                return Result<Json>(std::get<Json>(invoke.message.payload));
              }))});
  auto main = app.open("main");
  auto response = app.request(
      *main,
      {"POST", "ipc://localhost/plugin%3Aprobe%7Cargs", app.headers(kLocalOrigin), std::string()});
  EXPECT_EQ(testing::summary(response), "ok {}");
}

// The body is the costly part of a hostile request: it is read only for a caller with the key,
// and only up to the cap.
TEST(SchemeHandler, BodyIsReadOnlyForTheRightKeyAndWithinTheCap) {
  TestApp app(testing::product_context_json(), {echo_shell()});
  auto main = app.open("main");
  struct Case {
    std::string key;
    std::size_t body_size;
    std::optional<std::string> summary;  // nullopt: no answer at all
    bool read;
  };
  // The first case is wrong twice, in key and in size. Its read flag stays false, so the key is
  // judged before the body is touched. The second has the right key and is one byte over the cap:
  // the body is asked for, reports a failure, and the answer is 413.
  const Case cases[] = {
      {"wrong key", kMaxBodySize + 1, std::nullopt, false},
      {app.invoke_key(), kMaxBodySize + 1, "413 request body is larger than 268435456 bytes", true},
      {app.invoke_key(), 12, "ok \"p\"", true},
  };
  for (const auto& c : cases) {
    auto headers = app.headers(kServiceOrigin);
    for (auto& [name, value] : headers) {
      if (name == "Ombrel-Invoke-Key") value = c.key;
    }
    bool read = false;
    // Stands for the engine's stream: it says how big the body is without holding it.
    platform::RequestBody body(
        [&, size = c.body_size](std::size_t limit, platform::RequestBody::Done done) {
          read = true;
          // The limit is set by the handler, and a body of exactly that size passes. Failure and
          // success both go through done, once per read.
          if (size > limit) return done(fail(ombrel::format(platform::kBodyTooLarge, limit)));
          done(std::string(R"({"path":"p"})"));
        });
    // Straight to the handler: a request that gets no answer must not wait out a time-out.
    testing::ReplySlot slot;
    app.scheme(*main, "ipc")(
        {"POST", "ipc://localhost/plugin%3Ashell%7Copen", headers, std::move(body)},
        slot.responder());
    app.toolkit().drain();
    auto response = slot.wait(std::chrono::milliseconds(c.summary ? 5000 : 0));
    EXPECT_EQ(read, c.read) << c.key;
    if (!c.summary) {
      EXPECT_FALSE(response);
    } else if (response && response->status != 200) {
      EXPECT_EQ(std::to_string(response->status) + " " + response->body, *c.summary);
    } else {
      EXPECT_EQ(testing::summary(response), *c.summary);
    }
  }
}

// Copying and writing JSON recurse once a level: page JSON deeper than the bound never gets in.
TEST(SchemeHandler, DeepJsonIsRefusedOnBothTransports) {
  TestApp app(testing::product_context_json(), {echo_shell()});
  auto main = app.open("main");
  const std::string too_deep = ombrel::format(kJsonTooDeep, kMaxJsonDepth);
  // nested(3) gives [[[]]], three levels.
  const auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  // Levels of the whole text: the arguments object and the message count too.
  for (std::size_t levels : {kMaxJsonDepth, kMaxJsonDepth + 1}) {
    SCOPED_TRACE(levels);
    // The bound itself must pass and one level more must not, so a limit that is off by one in
    // either direction shows up.
    const bool refused = levels > kMaxJsonDepth;
    // The arguments object is one level, so levels - 1 arrays make up the rest: 5 levels would be
    // one object and four arrays.
    auto response = app.request(
        *main, {"POST", "ipc://localhost/plugin%3Ashell%7Copen", app.headers(kServiceOrigin),
                R"({"path":"p","deep":)" + nested(levels - 1) + "}"});
    EXPECT_EQ(testing::summary(response), refused ? "500 " + too_deep : "ok \"p\"");

    auto message = app.message("plugin:shell|open", {{"path", "p"}, {"deep", 0}});
    // Puts the arrays into the finished text. The 8 characters replaced are "deep":0, so the
    // message must be written without a space after the colon. The message and its arguments
    // object already use two levels, which leaves levels - 2 for the arrays.
    message.replace(message.find(R"("deep":0)"), 8, R"("deep":)" + nested(levels - 2));
    // A message refused during parsing yields no callback id to answer to, so its error goes to
    // the page's console instead.
    EXPECT_THAT(app.post_message(*main, message, std::string(kServiceOrigin)),
                ElementsAre(refused ? console_error_script(too_deep)
                                    : "window.__OMBREL_INTERNALS__.runCallback(11, \"p\")"));
  }
  // Brackets inside strings are text, not nesting.
  EXPECT_THAT(parse_page_json("\"" + nested(kMaxJsonDepth + 1) + "\""), IsOk());
}

TEST(SchemeHandler, WebviewGoneAnswers500) {
  TestApp app(testing::product_context_json(), {echo_shell()});
  auto main = app.open("main");
  // Both handlers are taken while the webview is registered and called after its removal. main
  // still keeps the object alive, so it is the missing registry entry that matters, not a dead
  // pointer.
  auto handler = app.scheme(*main, "ipc");
  auto message_handler = app.attributes(*main).ipc_handler;
  app.handle().manager().webviews.registry.remove("main");

  testing::ReplySlot slot;
  handler({"POST", "ipc://localhost/plugin%3Ashell%7Copen", app.headers(kServiceOrigin),
           std::string("{}")},
          slot.responder());
  auto response = slot.wait(std::chrono::seconds(1));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 500);
  EXPECT_EQ(response->body, kWebviewGone);

  // The message path drops the message.
  message_handler(app.message("plugin:shell|open", {{"path", "x"}}), std::string(kServiceOrigin));
  app.toolkit().drain();
  EXPECT_THAT(app.evaluated(*main), ::testing::IsEmpty());
}

TEST(MessageHandler, RepliesThroughCallbackScripts) {
  TestApp app(testing::product_context_json(), {echo_shell()});
  auto main = app.open("main");
  // The message carries callback id 11 and error id 22: a result runs 11 with the value, a refusal
  // runs 22 with the error text.
  EXPECT_THAT(app.post_message(*main, app.message("plugin:shell|open", {{"path", "x"}}),
                               "https://app.varnek.io/home"),
              ElementsAre("window.__OMBREL_INTERNALS__.runCallback(11, \"x\")"));
  EXPECT_THAT(
      app.post_message(*main, app.message("plugin:event|listen", {}), "https://app.varnek.io/home"),
      ElementsAre("window.__OMBREL_INTERNALS__.runCallback(22, \"Command "
                  "plugin:event|listen not allowed by ACL\")"));
  // The frame URL, not anything in the message, decides the origin.
  EXPECT_THAT(app.post_message(*main, app.message("plugin:shell|open", {{"path", "x"}}),
                               "https://evil.example/"),
              ElementsAre(HasSubstr("runCallback(22, \"Command plugin:shell|open not allowed")));
}

TEST(MessageHandler, MalformedMessagesBecomeConsoleErrors) {
  TestApp app(testing::product_context_json(), {echo_shell()});
  auto main = app.open("main");
  Json no_key = Json::parse(app.message("plugin:shell|open", {{"path", "x"}}));
  no_key.erase("__OMBREL_INVOKE_KEY__");
  struct Case {
    std::string text;
    std::string expected;
  };
  // The texts are compared as prefixes, since the parser's own message goes on with details. The
  // third case carries a made-up key and still reports the bad header, so headers are checked
  // before the key is compared.
  const Case cases[] = {
      {"not json", "console.error(\"[json.exception.parse_error.101]"},
      {no_key.dump(), "console.error(\"missing field `__OMBREL_INVOKE_KEY__`\")"},
      {R"({"cmd":"c","callback":1,"error":2,"payload":{},"__OMBREL_INVOKE_KEY__":"k",)"
       R"("options":{"headers":{"bad name":"v"}}})",
       "console.error(\"invalid header `bad name` `v`\")"},
  };
  for (const auto& c : cases) {
    auto scripts = app.post_message(*main, c.text, std::string(kServiceOrigin));
    ASSERT_EQ(scripts.size(), 1u) << c.text;
    EXPECT_THAT(scripts[0], ::testing::StartsWith(c.expected));
  }
}

TEST(LocalContent, OwnSchemeFrontendUrlAndRegisteredSchemesAreLocal) {
  Json context = testing::product_context_json();
  context["build"]["frontendDist"] = "http://localhost:1420";
  TestApp app(context);
  // The registered name is enough to make the scheme local; the null handler plays no part in
  // classifying a URL.
  app.handle().manager().webviews.schemes.add("custom", nullptr);
  struct Case {
    std::string_view url;
    bool local;
  };
  // The frontend URL has to match in scheme, host and port: 1421 instead of 1420, or https instead
  // of http, makes a URL foreign, while the path does not count. The app's own scheme also needs
  // the host localhost, but the registered one is local with a different host too.
  const Case cases[] = {
      {"ombrel://localhost", true},       {"ombrel://localhost/index.html?x#y", true},
      {"ombrel://elsewhere", false},      {"http://localhost:1420/any/page", true},
      {"http://localhost:1421/", false},  {"https://localhost:1420/", false},
      {"custom://anything/at/all", true}, {"https://app.varnek.io/home", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_local_url(app.handle(), *web::Url::parse(c.url)), c.local) << c.url;
  }
  // The product's frontend location is a directory, not a URL: only the own scheme is local.
  TestApp product;
  EXPECT_FALSE(is_local_url(product.handle(), *web::Url::parse("http://localhost:1420/")));
  EXPECT_FALSE(is_local_url(product.handle(), *web::Url::parse("file:///web/dist/index.html")));
}

}  // namespace
}  // namespace ombrel::ipc

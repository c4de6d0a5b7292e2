// The page commands as the program's own content reaches them: arguments read by key, resources
// kept per web view, failures with their texts.
#include <gtest/gtest.h>

#include "plugins/updater/commands.h"
#include "plugins/updater/plugin.h"
#include "support/test_app.h"
#include "test_http_server.h"
#include "updater_test_support.h"

namespace ombrel::updater {
namespace {

using ombrel::testing::kLocalOrigin;
using ombrel::testing::TestApp;
using varnek_test::TestHttpServer;
using varnek_test::TestResponse;

// The endpoint contains the version placeholder, so a recorded target such as `/update/1.3.0` also
// shows the version the app reports. The local server speaks plain HTTP, hence the insecure
// transport flag.
Json context_for(const TestHttpServer& server) {
  Json context = ombrel::testing::product_context_json();
  context["plugins"]["updater"]["endpoints"] = {server.url("/update/{{current_version}}")};
  context["plugins"]["updater"]["dangerousInsecureTransportProtocol"] = true;
  return context;
}

// Headers travel as a list of two-element arrays, which keeps their order and allows a name to be
// repeated; a JSON object would do neither.
Json pairs(std::vector<std::pair<std::string, std::string>> items) {
  Json out = Json::array();
  for (const auto& [name, value] : items) out.push_back(Json::array({name, value}));
  return out;
}

// The error text is dumped as a JSON string, so quotes and backslashes in it are escaped just as
// in a real reply.
std::string error(const std::string& text) { return "error " + Json(text).dump(); }

TEST(UpdaterCommands, ReadTheirArgumentsAndResourceIds) {
  TestHttpServer server([](const varnek_test::RecordedRequest&) {
    TestResponse response;
    response.status = 204;
    response.reason = "No Content";
    return response;
  });
  TestApp app(context_for(server), {*UpdaterPluginBuilder().build()});
  auto main = app.open("main");
  const std::string channel = "__CHANNEL__:5";
  // The calls run in this order, and the request assertions at the end depend on it. Only the
  // first two have arguments that can be used; the other checks fail before anything is sent. No
  // resource is ever created here, so id 7 is unknown to every command, and `install` reports
  // `updateRid` before it gets to `bytesRid`.
  const std::pair<std::pair<std::string, Json>, std::string> calls[] = {
      {{"check", Json::object()}, "ok null"},
      {{"check", {{"headers", pairs({{"X-Tag", "a"}, {"x-tag", "b"}})}, {"timeout", 5000}}},
       "ok null"},
      {{"check", {{"headers", pairs({{"bad name", "a"}})}}}, error("invalid HTTP header name")},
      {{"check", {{"headers", Json::array({Json::array({"only-a-name"})})}}},
       error("invalid args `headers` for command `check`: invalid length 1, expected an array "
             "of length 2")},
      {{"check", {{"proxy", "not a url"}}}, error("invalid URL: relative URL without a base")},
      {{"check", {{"timeout", -1}}},
       error("invalid args `timeout` for command `check`: invalid value: integer `-1`, expected "
             "u64")},
      {{"download", {{"onEvent", channel}}},
       error("invalid args `rid` for command `download`: command download missing required key "
             "rid")},
      {{"download", {{"rid", 7}, {"onEvent", channel}}}, error("The resource id 7 is invalid.")},
      {{"download_and_install", {{"rid", 7}}},
       error("invalid args `onEvent` for command `download_and_install`: command "
             "download_and_install missing required key onEvent")},
      {{"install", {{"updateRid", 7}, {"bytesRid", 8}}}, error("The resource id 7 is invalid.")},
  };
  for (const auto& [call, expected] : calls) {
    EXPECT_EQ(app.call(*main, kLocalOrigin, "plugin:updater|" + call.first, call.second), expected)
        << call.first << " " << call.second;
  }
  // A check without an update adds nothing to the table.
  EXPECT_EQ(main->resources().size(), 0u);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u) << "only the checks with usable arguments reach the server";
  // Header names are compared without regard to case, so `X-Tag` and `x-tag` are one header and
  // the second value, `b`, remains.
  EXPECT_EQ(requests[1].header("x-tag"), "b") << "a later pair replaces an earlier one";
}

// An update service whose every check answers `manifest` and whose archive, signed with the
// test key, comes in chunks without a length.
class UpdateService {
 public:
  // The context needs the server's address, so it is filled in here, once `m_server` has been
  // constructed.
  UpdateService() {
    m_context = context_for(m_server);
    m_context["plugins"]["updater"]["pubkey"] = varnek_test::public_key_base64();
  }

  // Read anew for each request, so a test sets it after construction and before its first check;
  // `offering` needs the running server's URL to produce it.
  std::string manifest;
  const std::string archive = std::string(3000, 'a');

  // A single-platform manifest offering `version`.
  std::string offering(const std::string& version) const {
    // The signature is computed over the very bytes that `/archive` serves, with the key whose
    // public half is in the context, so a download passes verification.
    return Json{{"version", version},
                {"url", m_server.url("/archive")},
                {"signature", varnek_test::minisign_signature(varnek_test::bytes_of(archive))}}
        .dump();
  }
  const Json& context() const { return m_context; }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& request : m_server.requests()) out.push_back(request.target);
    return out;
  }
  std::string url(std::string_view path) const { return m_server.url(path); }

 private:
  // The handler uses `manifest` and `archive` through `this`. Both are declared above the server,
  // so they are constructed before it and destroyed after it; keep that order. The captured
  // pointer also means that the service must stay where it was built.
  TestHttpServer m_server{[this](const varnek_test::RecordedRequest& request) {
    TestResponse response;
    if (request.target == "/archive") {
      response.body = archive;
      // 3000 bytes in pieces of 1000 make three chunks. Chunked transfer carries no total length,
      // which is what the download test needs.
      response.piece_size = 1000;
      response.chunked = true;
    } else {
      response.body = manifest;
    }
    return response;
  }};
  Json m_context;
};

// The reply of a call that succeeded, as JSON.
Json ok_value(const std::string& reply) {
  EXPECT_EQ(reply.rfind("ok ", 0), 0u) << reply;
  // A failed call yields null after the expectation has been recorded; parsing its text would
  // throw and hide the reply. The 3 skips the prefix `ok ` with its space.
  return reply.rfind("ok ", 0) == 0 ? Json::parse(reply.substr(3)) : Json();
}

// The messages a page callback received over channel `id`, in order.
std::vector<Json> channel_messages(TestApp& app, const Webview& webview, int id) {
  // The comma after the number keeps channel 5 from matching a script for channel 50.
  const std::string call = "runCallback(" + std::to_string(id) + ", { message: ";
  std::vector<Json> out;
  for (const auto& script : app.evaluated(webview)) {
    auto at = script.find(call);
    if (at == std::string::npos) continue;
    auto start = at + call.size();
    // Searches from the end, because the message may itself contain the text `, index: `.
    auto message = script.substr(start, script.rfind(", index: ") - start);
    // With exceptions turned off, malformed text becomes a discarded value that still takes its
    // place in the list, so the number of messages stays right.
    out.push_back(Json::parse(message, nullptr, false));
  }
  return out;
}

TEST(UpdaterCommands, CheckOffersAnOlderVersionOnlyWhenDowngradesAreAllowed) {
  UpdateService service;
  service.manifest = service.offering("1.2.0");
  TestApp app(service.context(), {*UpdaterPluginBuilder().build()});
  auto main = app.open("main");
  const auto check = [&](const Json& args) {
    return app.call(*main, kLocalOrigin, "plugin:updater|check", args);
  };
  // The app runs 1.3.0, so 1.2.0 is a downgrade. A missing argument, `false` and `null` must all
  // behave the same.
  EXPECT_EQ(check(Json::object()), "ok null");
  EXPECT_EQ(check({{"allowDowngrades", false}}), "ok null");
  EXPECT_EQ(check({{"allowDowngrades", nullptr}}), "ok null");
  EXPECT_EQ(ok_value(check({{"allowDowngrades", true}}))["version"], "1.2.0");
  // Only the last of the four checks found an update, so only that one left a resource behind.
  EXPECT_EQ(main->resources().size(), 1u);
}

TEST(UpdaterCommands, CheckHandsTheManifestOverAsReceived) {
  UpdateService service;
  const std::string offered = service.offering("1.4.0");
  // Keys out of order, a duplicate, numbers no double holds or spells the same, white space.
  const std::string manifest =
      "{\"zeta\": 1, \"dup\": 1,\n  \"alpha\": {\"b\": [1, 2], "
      "\"a\": null}, \"dup\": 2, \"big\": 123456789012345678901234567890, "
      "\"exp\": 1E2, \"neg\": -0, " +
      offered.substr(1);
  // The byte order mark and the white space around the object must be gone from the reply, while
  // the line break inside it must survive.
  service.manifest = "\xEF\xBB\xBF \n" + manifest + "\r\n";
  TestApp app(service.context(), {*UpdaterPluginBuilder().build()});
  auto main = app.open("main");
  const auto reply = app.call(*main, kLocalOrigin, "plugin:updater|check");
  const auto rid = ok_value(reply)["rid"];
  // Compared as text, since parsing both sides would sort the keys, merge the duplicates and round
  // the large number, hiding the very changes this looks for. The id is taken from the reply
  // because its value is not fixed.
  EXPECT_EQ(reply, "ok {\"rid\":" + rid.dump() +
                       ",\"currentVersion\":\"1.3.0\",\"version\":\"1.4.0\",\"date\":null,"
                       "\"body\":null,\"rawJson\":" +
                       manifest + "}");
}

TEST(UpdaterCommands, DownloadReportsAnUnknownLengthAsNullAndEveryChunk) {
  UpdateService service;
  service.manifest = service.offering("1.4.0");
  TestApp app(service.context(), {*UpdaterPluginBuilder().build()});
  auto main = app.open("main");
  const auto rid = ok_value(app.call(*main, kLocalOrigin, "plugin:updater|check"))["rid"];
  const auto bytes = ok_value(app.call(*main, kLocalOrigin, "plugin:updater|download",
                                       {{"rid", rid}, {"onEvent", "__CHANNEL__:5"}}));
  // The page receives a resource id for the downloaded bytes, not the bytes themselves.
  EXPECT_TRUE(bytes.is_number_unsigned());

  const auto events = channel_messages(app, *main, 5);
  // At least one progress event must lie between start and finish. The exact number is left open,
  // because the client may receive the server's chunks joined or split.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}));
  EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
  std::size_t received = 0;
  // Skips the first and last events, which were checked above; the chunk lengths between them must
  // add up to 3000.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i]["event"], "Progress") << events[i];
    received += events[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, service.archive.size());
}

TEST(UpdaterCommands, ATimeOutOfZeroFailsAtOnce) {
  UpdateService service;
  service.manifest = service.offering("1.4.0");
  TestApp app(service.context(), {*UpdaterPluginBuilder().build()});
  auto main = app.open("main");
  const auto timed_out = [&](const std::string& path) {
    return error("error sending request for url (" + service.url(path) +
                 "): Operation timed out after 0 milliseconds with 0 bytes received");
  };
  // Zero means that the time is already up, not that there is no limit.
  EXPECT_EQ(app.call(*main, kLocalOrigin, "plugin:updater|check", {{"timeout", 0}}),
            timed_out("/update/1.3.0"));
  // A check without a limit supplies the id, so the failures that follow come from the download's
  // own timeout. It is also the single request the server may see.
  const auto rid = ok_value(app.call(*main, kLocalOrigin, "plugin:updater|check"))["rid"];
  EXPECT_EQ(app.call(*main, kLocalOrigin, "plugin:updater|download",
                     {{"rid", rid}, {"onEvent", "__CHANNEL__:5"}, {"timeout", 0}}),
            timed_out("/archive"));
  EXPECT_EQ(app.call(*main, kLocalOrigin, "plugin:updater|download_and_install",
                     {{"rid", rid}, {"onEvent", "__CHANNEL__:6"}, {"timeout", 0}}),
            timed_out("/archive"));
  // Not even a `Started` event may reach the page when the time is up before the transfer begins.
  EXPECT_TRUE(channel_messages(app, *main, 5).empty());
  EXPECT_EQ(service.targets(), std::vector<std::string>{"/update/1.3.0"})
      << "nothing is sent once the time is up";
}

}  // namespace
}  // namespace ombrel::updater

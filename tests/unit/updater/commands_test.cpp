// The page commands as the program's own content reaches them: arguments read by key, resources
// kept per web view, failures with their texts.
#include <gtest/gtest.h>

#include "support/test_app.h"
#include "plugins/updater/commands.h"
#include "plugins/updater/plugin.h"
#include "test_http_server.h"

namespace ombrel::updater {
namespace {

using ombrel::testing::TestApp;
using ombrel::testing::kLocalOrigin;
using varnek_test::TestHttpServer;
using varnek_test::TestResponse;

// The updater section gets one endpoint on the test server. The insecure-transport option has to
// be on because that server speaks plain HTTP, which the endpoint check otherwise refuses.
Json context_for(const TestHttpServer& server) {
  Json context = ombrel::testing::product_context_json();
  context["plugins"]["updater"]["endpoints"] = {server.url("/update/{{current_version}}")};
  context["plugins"]["updater"]["dangerousInsecureTransportProtocol"] = true;
  return context;
}

// Headers travel as an array of two-element arrays rather than as an object, so their order and
// names that differ only in case both survive: the pairs X-Tag/a and x-tag/b become
// [["X-Tag","a"],["x-tag","b"]].
Json pairs(std::vector<std::pair<std::string, std::string>> items) {
  Json out = Json::array();
  for (const auto& [name, value] : items) out.push_back(Json::array({name, value}));
  return out;
}

// Spells a failed call's reply as `call` returns it: the word error, a space, then the text as a
// JSON string with its quotes and escapes.
std::string error(const std::string& text) { return "error " + Json(text).dump(); }

TEST(UpdaterCommands, ReadTheirArgumentsAndResourceIds) {
  // Status 204 is the service's answer for "no update", so a check that gets this far replies `ok
  // null`.
  TestHttpServer server([](const varnek_test::RecordedRequest&) {
    TestResponse response;
    response.status = 204;
    response.reason = "No Content";
    return response;
  });
  TestApp app(context_for(server), {*UpdaterPluginBuilder().build()});
  auto main = app.open("main");
  const std::string channel = "__CHANNEL__:5";
  // The two checks with usable arguments come first, so the second recorded request is the one
  // that carried the headers. The download case with rid 7 also passes a channel, which leaves the
  // unknown resource id as its one fault.
  const std::pair<std::pair<std::string, Json>, std::string> calls[] = {
      {{"check", Json::object()}, "ok null"},
      {{"check", {{"headers", pairs({{"X-Tag", "a"}, {"x-tag", "b"}})}, {"timeout", 5000}}}, "ok null"},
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
  // One web view serves all the calls, so a resource left behind by an earlier call would still be
  // counted after the loop.
  for (const auto& [call, expected] : calls) {
    EXPECT_EQ(app.call(*main, kLocalOrigin, "plugin:updater|" + call.first, call.second),
              expected)
        << call.first << " " << call.second;
  }
  // A check without an update adds nothing to the table.
  EXPECT_EQ(main->resources().size(), 0u);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u) << "only the checks with usable arguments reach the server";
  EXPECT_EQ(requests[1].header("x-tag"), "b") << "a later pair replaces an earlier one";
}

}  // namespace
}  // namespace ombrel::updater

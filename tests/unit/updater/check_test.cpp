/*
 * Drives the update check from endpoint template to finished `Update` against a local HTTP server.
 * `config_with` turns endpoint texts into a `Config`, `builder_for` adds a version, an executable
 * path and platform names, and `check` builds the updater and runs one check. The manifest helpers
 * supply the server's answers, and the tests then compare the returned value or error with the
 * requests the server recorded. Several handlers capture a `body` by reference, so it must be
 * assigned before the check that is to receive it. Recorded requests pile up for as long as a
 * server lives.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugins/updater/updater.h"
#include "support/matchers.h"
#include "test_http_server.h"
#include "updater_test_support.h"

namespace ombrel::updater {
namespace {

using nlohmann::json;
using varnek_test::TestHttpServer;
using varnek_test::TestResponse;

// Matching is exact: `{{arch}}` and its percent-encoded form are replaced wherever they occur,
// while `{arch}` and `{{ arch }}` stay as written. The version is passed through `encode_version`
// before it is filled in, so `1.3.0+7` ends up as `1.3.0%2B7`; a bare plus in a query is commonly
// read as a space.
TEST(EndpointTemplate, FillsEveryPlaceholderInBothSpellings) {
  struct Case {
    const char* endpoint;
    const char* version;
    const char* expected;
  };
  for (const auto& item : std::vector<Case>{
           {"https://u.test/?v={{current_version}}&t={{target}}&a={{arch}}&b={{bundle_type}}",
            "1.3.0", "https://u.test/?v=1.3.0&t=darwin&a=aarch64&b=app"},
           {"https://u.test/{{current_version}}", "1.3.0+7", "https://u.test/1.3.0%2B7"},
           {"https://u.test/%7B%7Barch%7D%7D/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D",
            "1.3.0-rc.1", "https://u.test/aarch64/darwin/1.3.0-rc.1"},
           {"https://u.test/{{arch}}/{{arch}}?b=%7B%7Bbundle_type%7D%7D", "1.0.0",
            "https://u.test/aarch64/aarch64?b=app"},
           {"https://u.test/{{ arch }}/{arch}", "1.0.0", "https://u.test/{{ arch }}/{arch}"},
       }) {
    SCOPED_TRACE(item.endpoint);
    EXPECT_EQ(
        fill_endpoint(item.endpoint, encode_version(item.version), "darwin", "aarch64", "app"),
        item.expected);
  }
}

TEST(EncodeVersion, EncodesControlsPlusAndNonAscii) {
  EXPECT_EQ(encode_version("1.3.0+build.7"), "1.3.0%2Bbuild.7");
  // The explicit length of 8 counts a, three control bytes, tilde, space, slash and question mark.
  // Only 0x01, 0x1F and 0x7F are escaped; the space and the URL delimiters pass through unchanged.
  EXPECT_EQ(encode_version(std::string("a\x01\x1f\x7f~ /?", 8)), "a%01%1F%7F~ /?");
  // Escaping works on bytes, not characters: the two UTF-8 bytes of one accented letter give two
  // escapes.
  EXPECT_EQ(encode_version("\xc3\xa9"), "%C3%A9");
}

// A manifest for version `version` with a download for each key.
json manifest(const std::string& version, const std::vector<std::string>& keys) {
  // Starting from an explicit object keeps `platforms` an empty object, not null, when `keys` is
  // empty.
  json platforms = json::object();
  for (const auto& key : keys) {
    // Both values contain the key, so an assertion on either one shows which entry was picked:
    // `darwin-aarch64` gives `sig-darwin-aarch64`.
    platforms[key] = {{"url", "https://dl.test/" + key + ".tar.gz"}, {"signature", "sig-" + key}};
  }
  return {{"version", version},
          {"notes", "n"},
          {"pub_date", "2025-01-31T12:00:00Z"},
          {"platforms", platforms}};
}

// The form without a `platforms` object: one download at the top level, whatever the platform. It
// has no notes or date either.
json single(const std::string& version) {
  return {{"version", version}, {"url", "https://dl.test/app.tar.gz"}, {"signature", "sig"}};
}

TestResponse json_response(const json& value) {
  TestResponse response;
  response.body = value.dump();
  response.headers.emplace_back("Content-Type", "application/json");
  return response;
}

TestResponse status(int code, std::string reason) {
  TestResponse response;
  response.status = code;
  response.reason = std::move(reason);
  return response;
}

Config config_with(std::vector<std::string> endpoints) {
  Config config;
  // A check succeeds with this text in place of a real key, since these tests never get as far as
  // installing a download.
  config.pubkey = "unused";
  // The parse result is dereferenced unchecked, so each text must be a valid absolute URL.
  for (const auto& text : endpoints) config.endpoints.push_back(*web::Url::parse(text));
  return config;
}

// The Linux column as an x86_64 build has it, whatever the build machine.
PlatformNames linux_x86_64() {
  // `auto` makes a copy, so changing `arch` leaves the shared `kLinux` constant alone.
  auto column = platform::kLinux;
  column.arch = "x86_64";
  return platform_names(column);
}

// The defaults describe version 1.3.0 running from a macOS bundle, and the expected outcomes below
// depend on them: 1.4.0 is an update, 1.0.0 is not.
UpdaterBuilder builder_for(std::vector<std::string> endpoints, const std::string& version = "1.3.0",
                           PlatformNames platform = platform_names(platform::kMacos)) {
  UpdaterBuilder builder(config_with(std::move(endpoints)), "Varnek",
                         *web::Version::parse(version));
  builder.executable_path("/Applications/Varnek.app/Contents/MacOS/varnek").platform(platform);
  return builder;
}

// Takes the builder by value, so a caller can keep its own, change it and check again, as the
// proxy test does.
Result<std::optional<Update>> check(UpdaterBuilder builder) {
  return OMBREL_TRY(builder.build()).check();
}

TEST(Check, TriesEndpointsInOrderAsTheStatusRulesSay) {
  // Nothing listens on this port, so the connection fails before any request exists. That is why
  // the "refused" case expects only `/500` among the recorded targets.
  auto refused = "http://127.0.0.1:" + std::to_string(TestHttpServer::closed_port()) + "/x";
  std::map<std::string, TestResponse> routes = {
      {"/500", status(500, "Internal Server Error")},
      {"/404", status(404, "Not Found")},
      {"/204", status(204, "No Content")},
      {"/manifest", json_response(manifest("1.4.0", {"darwin-aarch64"}))},
      {"/old", json_response(single("1.0.0"))},
      {"/text",
       [] {
         TestResponse response;
         response.body = "<html>not json</html>";
         return response;
       }()},
      {"/no-signature", json_response({{"version", "1.4.0"}, {"url", "https://dl.test/a"}})},
  };
  // A target without a route gets a 404; `/manifest-missing` relies on this.
  TestHttpServer server([&](const varnek_test::RecordedRequest& request) {
    auto it = routes.find(request.target);
    return it == routes.end() ? status(404, "Not Found") : it->second;
  });

  // When `offered` and `error` are both empty, the check must succeed and report that there is no
  // update, which is different from failing.
  struct Case {
    const char* name;
    std::vector<std::string> endpoints;
    std::optional<std::string> offered;  // a version, or no update
    std::optional<ErrorKind> error;
    std::vector<std::string> requested;
  };
  // A refused connection, an error status or a manifest that does not parse moves on to the next
  // endpoint. A 204 or a 200 whose body is not JSON ends the check, so `/manifest` is not
  // requested after them. If no endpoint succeeds, the last failure decides: a 404 followed by a
  // manifest without a signature gives `Json`, not `NoRelease`.
  std::vector<Case> cases = {
      {"500 then manifest", {"/500", "/manifest"}, "1.4.0", {}, {"/500", "/manifest"}},
      {"refused then 500", {"refused", "/500"}, {}, ErrorKind::Request, {"/500"}},
      {"all 404", {"/404", "/404"}, {}, ErrorKind::NoRelease, {"/404", "/404"}},
      {"204 stops", {"/204", "/manifest"}, {}, {}, {"/204"}},
      {"non-JSON 200 stops", {"/text", "/manifest"}, {}, ErrorKind::Request, {"/text"}},
      {"bad manifest then good",
       {"/no-signature", "/manifest"},
       "1.4.0",
       {},
       {"/no-signature", "/manifest"}},
      {"bad manifest last",
       {"/manifest-missing", "/no-signature"},
       {},
       ErrorKind::Json,
       {"/manifest-missing", "/no-signature"}},
      {"older version", {"/old"}, {}, {}, {"/old"}},
  };
  // The server is shared by all cases and its request list only grows, so each case reads from
  // where the one before stopped. The first case records two requests, so the second starts at
  // index 2 and finds just `/500`.
  std::size_t seen = 0;
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    std::vector<std::string> urls;
    for (const auto& endpoint : item.endpoints) {
      urls.push_back(endpoint == "refused" ? refused : server.url(endpoint));
    }
    auto result = check(builder_for(urls));
    if (item.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, *item.error) << result.error().message;
    } else {
      ASSERT_THAT(result, IsOk());
      // Compared before the version is read, because dereferencing an empty optional would be
      // undefined.
      ASSERT_EQ(result->has_value(), item.offered.has_value());
      if (item.offered) {
        EXPECT_EQ((*result)->version, *item.offered);
      }
    }
    auto requests = server.requests();
    std::vector<std::string> requested;
    for (std::size_t i = seen; i < requests.size(); ++i) requested.push_back(requests[i].target);
    seen = requests.size();
    EXPECT_EQ(requested, item.requested);
  }
}

TEST(Check, ReportsTheLastRecordedFailureAndItsText) {
  TestHttpServer server([](const auto&) {
    return json_response({{"version", "1.4.0"}, {"url", "https://dl.test/a"}});
  });
  EXPECT_THAT(check(builder_for({server.url("/a")})),
              FailsWith("the `signature` field was not set on the updater response"));
  // The builder's list replaces the configured one, so an empty list leaves no endpoints although
  // the config holds two.
  EXPECT_THAT(check(builder_for({server.url("/a"), server.url("/b")}).endpoints({})),
              FailsWith("Updater does not have any endpoints set."));
}

TEST(Check, SendsTheTemplatedUrlAndItsHeaders) {
  // A 204 is a successful check without an update, so no manifest is needed to look at what was
  // sent.
  TestHttpServer server([](const auto&) { return status(204, "No Content"); });
  ASSERT_THAT(check(builder_for({server.url("/u?v={{current_version}}&t={{target}}&a={{arch}}"
                                            "&b={{bundle_type}}")},
                                "1.3.0+7")),
              IsOk());
  // A header set on the builder takes the place of the default: the second request carries the
  // custom `Accept`, while the first shows `application/json`.
  auto custom = builder_for({server.url("/u/{{target}}/{{arch}}")}, "1.3.0", linux_x86_64());
  ASSERT_THAT(custom.header("Accept", "application/vnd.custom+json"), IsOk());
  ASSERT_THAT(custom.header("X-Channel", "beta"), IsOk());
  ASSERT_THAT(check(custom), IsOk());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/u?v=1.3.0%2B7&t=darwin&a=aarch64&b=app");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "ombrel-plugin-updater/2.10.1");
  EXPECT_EQ(requests[1].target, "/u/linux/x86_64");
  EXPECT_EQ(requests[1].header("Accept"), "application/vnd.custom+json");
  EXPECT_EQ(requests[1].header("X-Channel"), "beta");
}

TEST(Check, BuildsTheUpdateFromTheManifest) {
  // Both the key with the bundle type and the plain key are present, and the more specific one
  // must win. The leading `v` of the version is dropped, giving `1.4.0`.
  json body = manifest("v1.4.0", {"darwin-aarch64-app", "darwin-aarch64"});
  // With a `platforms` object present, the top-level download fields must not be used.
  body["url"] = "https://dl.test/ignored";
  body["signature"] = "ignored";
  TestHttpServer server([&](const auto&) { return json_response(body); });
  auto builder = builder_for({server.url("/m")}, "1.3.0");
  builder.package_folder("/cache/update-package");
  auto result = check(builder);
  ASSERT_THAT(result, IsOk());
  ASSERT_TRUE(result->has_value());
  const Update& update = **result;
  EXPECT_EQ(update.version, "1.4.0");
  EXPECT_EQ(update.current_version, "1.3.0");
  EXPECT_EQ(update.target, "darwin");
  EXPECT_EQ(update.download_url.href(), "https://dl.test/darwin-aarch64-app.tar.gz");
  EXPECT_EQ(update.signature, "sig-darwin-aarch64-app");
  EXPECT_EQ(update.body, "n");
  ASSERT_TRUE(update.date);
  // Midnight on 2025-01-31 UTC is 1738281600; twelve hours add 43200.
  EXPECT_EQ(update.date->unix_seconds, 1738324800);
  EXPECT_EQ(update.raw_json, body.dump());
  // The bundle itself, three levels above the executable given in `builder_for`.
  EXPECT_EQ(update.extract_path, "/Applications/Varnek.app");
  EXPECT_TRUE(update.package_folder.empty()) << "a bundle rolls back to its previous generation";
}

TEST(Check, OffersOnlyNewerVersionsUnlessAComparatorDecides) {
  json body;
  TestHttpServer server([&](const auto&) { return json_response(body); });
  struct Case {
    std::string current;
    std::string offered;
    bool expected;
  };
  // Pre-releases sort as usual: `1.3.1-beta.1` is above 1.3.0 and `1.3.0-rc.1` is below it. Build
  // metadata counts too, unlike in plain semantic version precedence: `+8` is above `+7`, `+1` is
  // above no build at all, and `+07` is below `+8`.
  for (const auto& item : std::vector<Case>{{"1.3.0", "1.3.0", false},
                                            {"1.3.0", "1.3.1", true},
                                            {"1.3.0", "1.3.1-beta.1", true},
                                            {"1.3.0", "1.2.9", false},
                                            {"1.3.0-beta.2", "1.3.0", true},
                                            {"1.3.0", "1.3.0-rc.1", false},
                                            {"1.3.0+7", "1.3.0+8", true},
                                            {"1.3.0+8", "1.3.0+07", false},
                                            {"1.3.0", "1.3.0+1", true}}) {
    SCOPED_TRACE(item.current + " -> " + item.offered);
    body = single(item.offered);
    auto result = check(builder_for({server.url("/m")}, item.current));
    ASSERT_THAT(result, IsOk());
    EXPECT_EQ(result->has_value(), item.expected);
  }
  body = single("1.2.9");
  auto any_different = builder_for({server.url("/m")}, "1.3.0");
  // A comparator replaces the default rule entirely. This one accepts any difference, so 1.2.9 is
  // offered to 1.3.0, which the default would turn down.
  any_different.version_comparator([](const web::Version& current, const RemoteRelease& release) {
    return !(current == release.version);
  });
  auto downgrade = check(any_different);
  ASSERT_THAT(downgrade, IsOk());
  ASSERT_TRUE(downgrade->has_value());
  EXPECT_EQ((*downgrade)->version, "1.2.9");
}

TEST(Check, FindsTheEntryForThisPlatformEvenWhenNoUpdateIsOffered) {
  json body;
  TestHttpServer server([&](const auto&) { return json_response(body); });
  body = manifest("1.4.0", {"darwin-aarch64"});
  auto found = check(builder_for({server.url("/m")}));
  ASSERT_THAT(found, IsOk());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->signature, "sig-darwin-aarch64");

  const char* missing =
      "None of the fallback platforms `[\"darwin-aarch64-app\", \"darwin-aarch64\"]` were found "
      "in the response `platforms` object";
  body = manifest("1.4.0", {"darwin-x86_64"});
  EXPECT_THAT(check(builder_for({server.url("/m")})), FailsWith(missing));
  // Version 1.0.0 would not be offered to 1.3.0 anyway, yet the missing entry is still an error:
  // the lookup does not depend on the version comparison.
  body = manifest("1.0.0", {"darwin-x86_64"});
  EXPECT_THAT(check(builder_for({server.url("/m")})), FailsWith(missing));

  // The key with the bundle type is enough by itself; the plain `linux-x86_64` need not exist.
  body = manifest("1.4.0", {"linux-x86_64-app"});
  EXPECT_THAT(check(builder_for({server.url("/m")}, "1.3.0", linux_x86_64())), IsOk());

  auto targeted = builder_for({server.url("/m")});
  // An explicit target is looked up exactly as given, without the fallback keys, so the message
  // names that one key.
  targeted.target("custom-key");
  EXPECT_THAT(check(targeted),
              FailsWith("the platform `custom-key` was not found in the response `platforms` "
                        "object"));
}

TEST(Check, AnUnknownSystemOrProcessorFails) {
  // Asserted on `build()` itself: a missing processor name is reported before a check can start.
  EXPECT_THAT(builder_for({"https://u.test/"}, "1.3.0", PlatformNames{"linux", std::nullopt, "app"})
                  .build(),
              FailsWith("Unsupported application architecture, expected one of `x86`, `x86_64`, "
                        "`arm` or `aarch64`."));
  EXPECT_THAT(check(builder_for({"https://u.test/"}, "1.3.0",
                                PlatformNames{std::nullopt, "x86_64", "app"})),
              FailsWith("Unsupported OS, expected one of `linux`, `darwin` or `windows`."));
}

TEST(Check, AnUnusableProxyEndsTheCheck) {
  TestHttpServer server([](const auto&) { return status(204, "No Content"); });
  auto builder = builder_for({server.url("/a"), server.url("/b")});
  // An unsupported proxy scheme must end in an error, not in a direct connection; the empty
  // request list confirms that neither endpoint was contacted.
  builder.proxy(*web::Url::parse("ftp://proxy.test:21"));
  auto result = check(builder);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Request);
  EXPECT_TRUE(server.requests().empty());

  // With the no-proxy flag the same proxy is never used.
  builder.no_proxy();
  EXPECT_THAT(check(builder), IsOk());
}

}  // namespace
}  // namespace ombrel::updater

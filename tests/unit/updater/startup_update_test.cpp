/*
 * Runs run_startup_update against a local HTTP server and a bundle in a temporary directory. Each
 * test judges a run by the text left in the installed executable, the number of restarts and, in
 * order, the request targets the server saw. The server answers from the fixture's fields at the
 * moment of each request, so a test shapes the outcome by changing those fields before it calls
 * run. The request list shows how far an update got: the manifest comes first, then the archive.
 */
#include "plugins/updater/startup_update.h"

#include "plugins/updater/rollback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"
#include "test_http_server.h"
#include "updater_test_support.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using varnek_test::TestHttpServer;
using varnek_test::TestResponse;

// An installed bundle, an update service offering a newer one, and a count of restarts.
struct Service {
  varnek_test::TempDir temp;
  fs::path location = temp.path() / "Varnek.app";
  // The bundle of a version, which says so in its property list.
  static std::vector<std::uint8_t> bundle_of(const std::string& version) {
    return varnek_test::make_tar_gz(
        {varnek_test::dir("Varnek.app/"),
         varnek_test::file("Varnek.app/Contents/Info.plist",
                           "<plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key>"
                           "<string>" + version + "</string></dict></plist>"),
         varnek_test::file("Varnek.app/Contents/MacOS/varnek", "new", 0755)});
  }
  // The next three initialisers run in declaration order and each needs the one before it: the
  // archive embeds the version, and the signature covers the archive's bytes.
  std::string version = "1.4.0";
  std::vector<std::uint8_t> archive = bundle_of(version);
  std::string signature = varnek_test::minisign_signature(archive);
  // Replaces all three fields together. Setting version alone changes only what the manifest
  // claims and leaves the old bundle behind it.
  void offer(const std::string& next) {
    version = next;
    archive = bundle_of(next);
    signature = varnek_test::minisign_signature(archive);
  }
  int manifest_status = 200;
  // The handler reads the fields above through this, so they are declared first: they exist before
  // the server and outlive it. Any target except /archive gets the manifest, which lets tests pick
  // their own endpoint paths, and manifest_status never affects the archive.
  TestHttpServer server{[this](const varnek_test::RecordedRequest& request) {
    TestResponse response;
    if (request.target == "/archive") {
      response.body.assign(archive.begin(), archive.end());
    } else if (manifest_status != 200) {
      response.status = manifest_status;
      response.reason = "No Content";
    } else {
      response.body =
          json{{"version", version}, {"url", server.url("/archive")}, {"signature", signature}}
              .dump();
    }
    return response;
  }};
  int restarts = 0;

  Service() { varnek_test::write_text(location / "Contents/MacOS/varnek", "old"); }

  // The running version is fixed at 1.3.0, so the default offer of 1.4.0 counts as newer. The
  // endpoint must be a parseable URL, since the parse result is dereferenced unchecked.
  Result<Updater> updater(const std::string& endpoint) {
    Config config;
    // validate_endpoints refuses plain http without this flag.
    config.dangerous_insecure_transport_protocol = true;
    config.pubkey = varnek_test::public_key_base64();
    config.endpoints = {*web::Url::parse(endpoint)};
    UpdaterBuilder builder(config, "Varnek", *web::Version::parse("1.3.0"));
    builder.executable_path(location / "Contents/MacOS/varnek");
    return builder.build();
  }
  void run(const std::string& endpoint) {
    run_startup_update(updater(endpoint), [this] { ++restarts; });
  }
  std::string installed() { return varnek_test::read_text(location / "Contents/MacOS/varnek"); }
  std::vector<std::string> requested() {
    std::vector<std::string> targets;
    for (const auto& request : server.requests()) targets.push_back(request.target);
    return targets;
  }
};

TEST(StartupUpdate, InstallsANewerVersionAndRestartsOnce) {
  Service service;
  service.run(service.server.url("/update/{{target}}/{{current_version}}"));
  EXPECT_EQ(service.installed(), "new");
  EXPECT_EQ(service.restarts, 1);
  // Only the last target is compared, because the first holds whatever the placeholders expanded
  // to.
  EXPECT_EQ(service.requested().back(), "/archive");
}

TEST(StartupUpdate, SkipsARolledBackVersionUntilANewerOneIsOffered) {
  Service service;
  const auto generations = generations_of(service.location);
  // 1.4.0 is what the service offers by default, so the first run reads the manifest and stops
  // there, without fetching the archive.
  ASSERT_THAT(remember_rolled_back(generations.rolled_back, "1.4.0"), IsOk());
  service.run(service.server.url("/update"));
  EXPECT_EQ(service.installed(), "old");
  EXPECT_EQ(service.restarts, 0);
  EXPECT_EQ(service.requested(), std::vector<std::string>{"/update"});

  service.offer("1.4.1");
  service.run(service.server.url("/update"));
  EXPECT_EQ(service.installed(), "new");
  EXPECT_EQ(service.restarts, 1);
  // Installing 1.4.1 clears the remembered 1.4.0, and the replaced bundle is kept as the previous
  // generation.
  EXPECT_EQ(rolled_back_version(generations.rolled_back), std::nullopt);
  EXPECT_EQ(varnek_test::read_text(generations.previous / "Contents/MacOS/varnek"), "old");
}

TEST(StartupUpdate, EndsQuietlyWithoutRestartingWhenAnythingIsMissing) {
  struct Case {
    const char* name;
    std::function<void(Service&)> arrange;
    std::string endpoint;  // "" for the service's own
    std::vector<std::string> requested;
  };
  // The expected requests place each failure: none when no server answers, the manifest alone when
  // there is nothing to install, and both when the downloaded archive is refused.
  std::vector<Case> cases = {
      {"204", [](Service& s) { s.manifest_status = 204; }, "", {"/update"}},
      {"unreachable",
       [](Service&) {},
       "http://127.0.0.1:" + std::to_string(TestHttpServer::closed_port()) + "/update",
       {}},
      {"same version", [](Service& s) { s.version = "1.3.0"; }, "", {"/update"}},
      {"older version", [](Service& s) { s.version = "1.2.0"; }, "", {"/update"}},
      {"signature from another key",
       [](Service& s) {
         // Correctly signed, but with a key that does not match the test.pub the updater is
         // configured with.
         s.signature = varnek_test::minisign_signature(s.archive, false, "other.key");
       },
       "",
       {"/update", "/archive"}},
      {"signed but broken archive",
       [](Service& s) {
         // Cut first, then signed: the signature matches the halved bytes, so the failure has to
         // come from unpacking and not from verification.
         s.archive.resize(s.archive.size() / 2);
         s.signature = varnek_test::minisign_signature(s.archive);
       },
       "",
       {"/update", "/archive"}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    // A fresh fixture per case keeps restarts, recorded requests and the installed file from
    // carrying over.
    Service service;
    item.arrange(service);
    service.run(item.endpoint.empty() ? service.server.url("/update") : item.endpoint);
    EXPECT_EQ(service.installed(), "old");
    EXPECT_EQ(service.restarts, 0);
    EXPECT_EQ(service.requested(), item.requested);
  }
  Service no_endpoints;
  // Here the updater could not even be built: the failed Result is passed in directly and must end
  // just as quietly.
  run_startup_update(fail(ErrorKind::NoEndpoints), [&] { ++no_endpoints.restarts; });
  EXPECT_EQ(no_endpoints.restarts, 0);
}

}  // namespace
}  // namespace ombrel::updater

// What an update service can make the program do: bounded bodies, unpacked sizes and waits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "plugins/updater/archive.h"
#include "plugins/updater/updater.h"
#include "support/matchers.h"
#include "test_http_server.h"
#include "updater_test_support.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;
using varnek_test::TestHttpServer;
using varnek_test::TestResponse;
using namespace std::chrono_literals;

// The hook is handed the client and lowers its limit to 300 ms, so the stall cases end quickly.
// The empty result means that the client may be used.
ClientHook short_stall() {
  return [](HttpClient& client) -> Result<void> {
    client.set_stall_limit(300ms);
    return {};
  };
}

// The length is stated separately from the body, so the head can promise more than is ever sent:
// with an empty body and a length of 100, the client is left waiting for 100 bytes.
TestResponse head_then(std::string body, std::size_t length, TestResponse::Then then) {
  TestResponse response;
  response.headers = {{"Content-Length", std::to_string(length)}};
  response.body = std::move(body);
  response.then = then;
  return response;
}

TEST(HostileServer, ABodyThatFailsAfterASuccessfulHeadEndsTheCheck) {
  struct Case {
    const char* name;
    TestResponse response;
    const char* text;
  };
  // One byte over the limit: 4194304 + 1. A chunked response announces no length, so the excess
  // can be noticed only while the body is being read.
  TestResponse oversized;
  oversized.body = std::string(kMaxManifestSize + 1, ' ');
  oversized.chunked = true;
  oversized.piece_size = 1 << 20;
  const std::vector<Case> cases = {
      {"stall", head_then("", 100, TestResponse::Then::Stall), "no data received for 300 ms"},
      {"reset", head_then("{\"vers", 1000, TestResponse::Then::Reset), "error sending request"},
      {"oversized", oversized, "larger than 4194304 bytes"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    TestHttpServer server([&](const varnek_test::RecordedRequest&) { return item.response; });
    Config config;
    config.pubkey = "KEY";
    // The second address is there to show that it is not used: once an endpoint has answered with
    // a successful head, a failing body ends the check.
    config.endpoints = {*web::Url::parse(server.url("/hostile")),
                        *web::Url::parse(server.url("/next"))};
    UpdaterBuilder builder(config, "Varnek", *web::Version::parse("1.3.0"));
    builder.executable_path("/opt/apps/Varnek.app/Contents/MacOS/varnek")
        .client_hook(short_stall());
    auto updater = builder.build();
    ASSERT_THAT(updater, IsOk());
    auto result = updater->check();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Request);
    EXPECT_THAT(result.error().message, testing::HasSubstr(item.text));
    ASSERT_EQ(server.requests().size(), 1u) << "no other endpoint is asked";
  }
}

TEST(HostileServer, ADownloadStopsAtTheArchiveBoundAndAtAStall) {
  struct Case {
    const char* name;
    TestResponse response;
    const char* text;
  };
  // In the first case the head announces 1073741825 bytes, one too many, and then nothing follows.
  // Getting the size error and not the stall error shows that the length is judged before the body
  // is awaited.
  const std::vector<Case> cases = {
      {"announced too large", head_then("", kMaxArchiveSize + 1, TestResponse::Then::Stall),
       "larger than 1073741824 bytes"},
      {"stall mid-body", head_then(std::string(1000, 'a'), 5000, TestResponse::Then::Stall),
       "no data received for 300 ms"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    TestHttpServer server([&](const varnek_test::RecordedRequest&) { return item.response; });
    Update update;
    update.config.pubkey = varnek_test::public_key_base64();
    update.download_url = *web::Url::parse(server.url("/archive"));
    update.client_hook = short_stall();
    // Set by the callback for a completed download, which must not run when the download fails.
    bool finished = false;
    auto result = update.download(nullptr, [&] { finished = true; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Request);
    EXPECT_THAT(result.error().message, testing::HasSubstr(item.text));
    EXPECT_FALSE(finished);
  }
}

TEST(UnpackBounds, RefusesBombsUncompressedArchivesAndTooManyEntries) {
  using varnek_test::dir;
  using varnek_test::file;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> archive;
    // The total of unpacked bytes, then the number of entries. Two files of 600 << 10 bytes,
    // 614400 each, come to 1228800 and pass 1 << 20, which is 1048576. Directories count as
    // entries too: App/, a and b are three against a limit of 2.
    UnpackLimits limits;
    const char* text;
  };
  // 32 MiB of zeros packs into a few tens of KiB.
  const std::vector<Case> cases = {
      {"bomb",
       varnek_test::make_tar_gz({dir("App/"), file("App/zeros", std::string(32 << 20, '\0'))}),
       {1 << 20, 100},
       "unpacks to more than 1048576 bytes"},
      // Each entry alone is within the bound; the bound is on the whole.
      {"split bomb",
       varnek_test::make_tar_gz({dir("App/"), file("App/a", std::string(600 << 10, '\0')),
                                 file("App/b", std::string(600 << 10, '\0'))}),
       {1 << 20, 100},
       "unpacks to more than 1048576 bytes"},
      {"uncompressed",
       varnek_test::make_tar_gz({dir("App/"), file("App/a", "a")}, false),
       {},
       "not gzip-compressed"},
      {"entries",
       varnek_test::make_tar_gz({dir("App/"), file("App/a", "a"), file("App/b", "b")}),
       {1 << 20, 2},
       "more than 2 entries"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    varnek_test::TempDir temp;
    auto result = unpack_bundle(item.archive, temp.path(), item.limits);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Io);
    EXPECT_THAT(result.error().message, testing::HasSubstr(item.text));
    // Adds up what reached the disk. An unpacker that measured only after writing would report the
    // right error and still fail here.
    std::uintmax_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
      if (entry.is_regular_file()) written += entry.file_size();
    }
    EXPECT_LE(written, 1u << 20);
  }
}

TEST(UnpackBounds, ALeadingDotIsTheComponentThatIsDropped) {
  using varnek_test::dir;
  using varnek_test::file;
  // Normally the first path component, the bundle's name, is dropped. Here that component is the
  // dot, so ./Contents/Info.plist must keep Contents; dropping one more would put the file at the
  // top.
  varnek_test::TempDir temp;
  auto archive = varnek_test::make_tar_gz(
      {dir("./"), dir("./Contents/"), file("./Contents/Info.plist", "plist")});
  ASSERT_THAT(unpack_bundle(archive, temp.path()), IsOk());
  EXPECT_EQ(varnek_test::read_text(temp.path() / "Contents/Info.plist"), "plist");
}

}  // namespace
}  // namespace ombrel::updater

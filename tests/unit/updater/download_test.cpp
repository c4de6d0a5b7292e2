/*
 * Runs Update::download against a local server and follows the body through it: the request goes
 * out with its headers, each received piece is reported with the total if known, the finish
 * callback runs once, and only then is the signature verified. A failed status ends the download
 * before either callback. parse_content_length, which reads the text of a length header, is also
 * tested alone. Calls records what the callbacks see, so the tests can check sums, counts and
 * order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugins/updater/updater.h"
#include "support/matchers.h"
#include "test_http_server.h"
#include "updater_test_support.h"

namespace ombrel::updater {
namespace {

using varnek_test::TestHttpServer;
using varnek_test::TestResponse;

// An update whose archive is served by `server` at /archive.
Update update_for(const TestHttpServer& server, std::string signature) {
  Update update;
  update.config.pubkey = varnek_test::public_key_base64();
  update.download_url = *web::Url::parse(server.url("/archive"));
  update.signature = std::move(signature);
  return update;
}

// Records callback activity for one download. The callbacks capture `this`, so the object must
// stay in place until the download returns. Each progress entry holds the length of that piece,
// not a running sum, and the total as it was reported.
struct Calls {
  std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> progress;
  int finished = 0;
  bool progress_after_finish = false;
  ProgressFn on_progress() {
    return [this](std::size_t length, std::optional<std::uint64_t> total) {
      // Notes a wrong order instead of failing inside the callback; the test checks the flag
      // afterwards.
      if (finished) progress_after_finish = true;
      progress.emplace_back(length, total);
    };
  }
  FinishFn on_finish() {
    return [this] { ++finished; };
  }
};

TEST(Download, ReadsTheTotalLengthOnlyFromAWellFormedContentLength) {
  std::string body(42, 'z');
  auto signature = varnek_test::minisign_signature(varnek_test::bytes_of(body));
  struct Case {
    std::optional<std::string> header;
    std::optional<std::uint64_t> total;
    // Malformed lengths travel beside a chunked body, which is what delimits it.
    bool chunked;
    // The HTTP client itself refuses a negative length as broken framing.
    bool refused = false;
  };
  // With "12a" the download succeeds but no total is reported. With neither a length nor chunks,
  // the end of the connection marks the end of the body. In the last case the header still
  // supplies the total although the chunks delimit the body.
  for (const auto& item : std::vector<Case>{{"42", 42, false},
                                            {"+42", 42, false},
                                            {std::nullopt, std::nullopt, false},
                                            {std::nullopt, std::nullopt, true},
                                            {"12a", std::nullopt, true},
                                            {"-5", std::nullopt, true, true},
                                            {"42", 42, true}}) {
    SCOPED_TRACE(item.header.value_or("(absent)") + (item.chunked ? " chunked" : ""));
    TestHttpServer server([&](const auto&) {
      TestResponse response;
      response.body = body;
      // The server sends 42 bytes as 16, 16 and 10. The client may receive them split differently,
      // so the test checks the sum and not the number of calls.
      response.piece_size = 16;
      response.chunked = item.chunked;
      if (item.header) {
        response.headers.emplace_back("Content-Length", *item.header);
      } else {
        // Without this the server would add a correct length itself, and the case would no longer
        // test an absent header.
        response.add_content_length = false;
      }
      return response;
    });
    Calls calls;
    auto bytes = update_for(server, signature).download(calls.on_progress(), calls.on_finish());
    if (item.refused) {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error().kind, ErrorKind::Request);
      EXPECT_EQ(calls.finished, 0);
      continue;
    }
    ASSERT_THAT(bytes, IsOk());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), body);
    ASSERT_FALSE(calls.progress.empty());
    std::size_t sum = 0;
    // The total must be the same in each call, including the first, since it comes from the header
    // and not from the bytes counted so far.
    for (const auto& [length, total] : calls.progress) {
      sum += length;
      EXPECT_EQ(total, item.total);
    }
    EXPECT_EQ(sum, body.size());
    EXPECT_EQ(calls.finished, 1);
    EXPECT_FALSE(calls.progress_after_finish);
  }
}

TEST(ParseContentLength, FollowsTheHeaderRules) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  // One leading plus is allowed, two are not. The largest 64-bit value is accepted, and one more
  // gives no value instead of wrapping round to 0. Empty text, inner spaces, control characters
  // and non-ASCII bytes give no value either.
  for (const auto& item : std::vector<Case>{{"0", 0},
                                            {"+42", 42},
                                            {"18446744073709551615", UINT64_MAX},
                                            {"18446744073709551616", std::nullopt},
                                            {"++1", std::nullopt},
                                            {"", std::nullopt},
                                            {"1 2", std::nullopt},
                                            {"4\x01", std::nullopt},
                                            {"\xc3\xa9", std::nullopt}}) {
    SCOPED_TRACE(item.text);
    EXPECT_EQ(parse_content_length(item.text), item.value);
  }
}

TEST(Download, ReportsAFailedStatusWithItsReasonPhraseWithoutReadingTheBody) {
  // The phrase is looked up from the status code: the server sends "Whatever", which must not
  // appear, and 599 has no standard phrase, so a placeholder is used.
  for (auto [status, text] : std::vector<std::pair<int, std::string>>{
           {403, "`Download request failed with status: 403 Forbidden`"},
           {404, "`Download request failed with status: 404 Not Found`"},
           {599, "`Download request failed with status: 599 <unknown status code>`"}}) {
    TestHttpServer server([&](const auto&) {
      TestResponse response;
      response.status = status;
      response.reason = "Whatever";
      response.body = "denied";
      return response;
    });
    Calls calls;
    auto bytes = update_for(server, "c2ln").download(calls.on_progress(), calls.on_finish());
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind, ErrorKind::Network);
    EXPECT_EQ(bytes.error().message, text);
    // The six bytes of "denied" must not be reported as progress of an archive.
    EXPECT_TRUE(calls.progress.empty());
    EXPECT_EQ(calls.finished, 0);
  }
}

TEST(Download, AnEmptyBodyFinishesOnceWithoutProgressThenVerifies) {
  TestHttpServer server([](const auto&) { return TestResponse{}; });
  Calls calls;
  // A signature over zero bytes is valid for an empty body, so the download succeeds; an empty
  // body is no error in itself.
  auto signature = varnek_test::minisign_signature({});
  auto bytes = update_for(server, signature).download(calls.on_progress(), calls.on_finish());
  EXPECT_THAT(bytes, IsOk());
  EXPECT_TRUE(calls.progress.empty());
  EXPECT_EQ(calls.finished, 1);
}

TEST(Download, VerifiesOnlyAfterTheWholeBodyWasReported) {
  std::string body(3000, 'a');
  TestHttpServer server([&](const auto&) {
    TestResponse response;
    response.body = body;
    return response;
  });
  Calls calls;
  // The signature covers the right bytes but comes from another key, so the key is the only reason
  // for the failure.
  auto other = varnek_test::minisign_signature(varnek_test::bytes_of(body), false, "other.key");
  auto bytes = update_for(server, other).download(calls.on_progress(), calls.on_finish());
  EXPECT_THAT(bytes,
              FailsWith("The signature was created with a different key than the one provided"));
  std::size_t sum = 0;
  for (const auto& entry : calls.progress) sum += entry.first;
  EXPECT_EQ(sum, body.size());
  // The finish callback means that the body has arrived, not that it was accepted. A caller has to
  // wait for the result of download before using the bytes.
  EXPECT_EQ(calls.finished, 1);
}

TEST(Download, SendsItsAcceptHeaderUnlessTheCallerSetOne) {
  TestHttpServer server([](const auto&) { return TestResponse{}; });
  auto signature = varnek_test::minisign_signature({});
  auto update = update_for(server, signature);
  // Both callbacks may be empty. The same Update is downloaded again below, so a download must
  // leave it usable.
  ASSERT_THAT(update.download({}, {}), IsOk());
  // The lower-case name must still replace the default Accept header, because header names ignore
  // case.
  ASSERT_THAT(update.headers.insert("accept", "application/x-custom"), IsOk());
  ASSERT_THAT(update.headers.insert("X-Token", "t1"), IsOk());
  ASSERT_THAT(update.download({}, {}), IsOk());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
  EXPECT_EQ(requests[0].header("User-Agent"), "ombrel-plugin-updater/2.10.1");
  EXPECT_EQ(requests[1].header("Accept"), "application/x-custom");
  EXPECT_EQ(requests[1].header("X-Token"), "t1");
}

TEST(Download, AConnectionFailureIsARequestError) {
  Update update;
  update.config.pubkey = varnek_test::public_key_base64();
  update.download_url = *web::Url::parse(
      "http://127.0.0.1:" + std::to_string(TestHttpServer::closed_port()) + "/archive");
  auto bytes = update.download({}, {});
  ASSERT_FALSE(bytes);
  // With no response at all the kind is Request; a response with a failed status gives Network
  // instead.
  EXPECT_EQ(bytes.error().kind, ErrorKind::Request);
}

}  // namespace
}  // namespace ombrel::updater

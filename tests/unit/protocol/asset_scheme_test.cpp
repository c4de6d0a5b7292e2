/*
 * Follows a request through the asset scheme: the target is normalised to a path, the path is
 * looked up with fallbacks, the stored brotli bytes are decompressed, and a response with status,
 * type and origin headers comes out. Most tests build a small in-memory asset set with assets()
 * and call serve_asset(); others call a single stage directly to pin its result. LogCapture
 * redirects the log while it lives, so it must be created before the request whose lines are
 * checked.
 */
#include "ombrel/protocol/asset_scheme.h"

#include <brotli/encode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "ombrel/base/embedded.h"
#include "ombrel/base/log.h"
#include "ombrel/protocol/brotli.h"
#include "ombrel/protocol/mime.h"
#include "support/matchers.h"

// Used at global scope, outside the namespaces below; the last test reads the bytes by calling
// kLoadingPageBr().
OMBREL_EMBEDDED(kLoadingPageBr)

namespace ombrel::protocol {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Produces the form in which config::Assets holds its files. A failed compression is recorded with
// EXPECT because ASSERT macros need a function that returns void.
std::string compress(std::string_view bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  // Goes in as the capacity of the buffer and comes back as the number of bytes written, which the
  // resize below trims to.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                    BROTLI_DEFAULT_MODE, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Keys carry a leading "/", unlike the paths asset_path() returns. If a key is repeated, emplace
// keeps the first file.
config::Assets assets(std::initializer_list<std::pair<std::string, std::string>> files) {
  std::map<std::string, std::string, std::less<>> compressed;
  for (const auto& [key, bytes] : files) compressed.emplace(key, compress(bytes));
  return config::Assets(std::move(compressed), {});
}

// Collects the lines logged while it lives, as "<level> <text>".
class LogCapture {
 public:
  LogCapture() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_out);
    // Level and text only: without the default timestamp the lines can be compared exactly.
    sink->set_pattern("%l %v");
    log::set_sink(sink);
  }
  // The body runs before members are destroyed, so the sink is replaced while the stream it writes
  // to still exists.
  ~LogCapture() { log::set_sink(nullptr); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    // Works on a copy of the text so far, so it can be called repeatedly and later log lines still
    // arrive.
    std::istringstream in(m_out.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::ostringstream m_out;
};

// The explicit length keeps the NUL bytes; built from the bare literal, the string would end at
// the first one.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);

TEST(AssetScheme, FallbacksInOrderWithTheirLogLines) {
  struct Case {
    std::vector<std::string> keys;
    std::string served;
  };
  // Each row drops the winner of the row before, so the next candidate has to answer. The body
  // "from " plus the key shows which file was really read, not just which key was reported.
  const Case cases[] = {
      {{"/docs", "/docs.html", "/docs/index.html", "/index.html"}, "/docs"},
      {{"/docs.html", "/docs/index.html", "/index.html"}, "/docs.html"},
      {{"/docs/index.html", "/index.html"}, "/docs/index.html"},
      {{"/index.html"}, "/index.html"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string, std::less<>> files;
    for (const auto& key : c.keys) files.emplace(key, compress("from " + key));
    const config::Assets all(std::move(files), {});
    auto asset = get_asset(all, asset_path("/docs/"));
    ASSERT_THAT(asset, IsOk());
    EXPECT_EQ(asset->key, c.served);
    EXPECT_EQ(asset->bytes, "from " + c.served);
  }

  LogCapture capture;
  // With only /index.html present, "/docs/" becomes "docs" and misses three times before the index
  // is served, giving one debug line for each step to the next candidate.
  auto response = serve_asset(assets({{"/index.html", "just some words"}}), "/docs/", "null");
  EXPECT_THAT(capture.lines(),
              ElementsAre("debug Asset `docs` not found; fallback to docs.html",
                          "debug Asset `docs` not found; fallback to docs/index.html",
                          "debug Asset `docs` not found; fallback to index.html"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "just some words");
  // The type comes from the path "docs": no extension and unrecognised bytes.
  EXPECT_THAT(response.headers, ElementsAre(Pair("Access-Control-Allow-Origin", "null"),
                                            Pair("Content-Type", "text/html")));
}

TEST(AssetScheme, RequestPathsAreNormalised) {
  struct Case {
    std::string_view target;
    std::string_view path;
  };
  // The scheme and host, the query and the fragment are dropped, and an empty result becomes
  // index.html. Only one slash goes from each end: "/docs//" gives "docs/". Percent escapes are
  // decoded to bytes, and a byte that isn't valid UTF-8, such as %FF, turns into U+FFFD.
  const Case cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"ombrel://localhost", "index.html"},
      {"ombrel://localhost/", "index.html"},
      {"ombrel://localhost/app.js?v=2#top", "app.js"},
      {"/app.js?v=2", "app.js"},
      {"/docs/", "docs"},
      {"/docs//", "docs/"},
      {"/caf%C3%A9.txt", "caf\u00e9.txt"},
      {"/bad%FFbyte", "bad\uFFFDbyte"},
      {"/%2Fx", "/x"},  // one leading "/" is removed, after decoding
      {"/a%20b/", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_path(c.target), c.path) << c.target;

  const auto all = assets({{"/caf\u00e9.txt", "ok"}, {"/index.html", "<!doctype html>"}});
  EXPECT_EQ(serve_asset(all, "ombrel://localhost/caf%C3%A9.txt", "o").body, "ok");
  EXPECT_EQ(serve_asset(all, "ombrel://localhost/", "o").body, "<!doctype html>");
  // An unknown path isn't an error while an index exists; it gets the index page.
  EXPECT_EQ(serve_asset(all, "/nothing/here", "o").body, "<!doctype html>");
}

TEST(AssetScheme, MissingIndexGivesServerError) {
  const auto none = assets({{"/app.js", "x"}});
  for (auto [target, message] : {std::pair{"/docs/", "asset not found: docs"},
                                 std::pair{"/", "asset not found: index.html"}}) {
    // A fresh capture for each target, so back() below can only be a line from this request.
    LogCapture capture;
    auto response = serve_asset(none, target, "ombrel://localhost");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, message);
    // ElementsAre checks order too: an error puts Content-Type before the origin header, the
    // reverse of a successful response.
    EXPECT_THAT(response.headers,
                ElementsAre(Pair("Content-Type", "text/plain"),
                            Pair("Access-Control-Allow-Origin", "ombrel://localhost")));
    EXPECT_EQ(capture.lines().back(), "error " + std::string(message));
  }
  EXPECT_EQ(get_asset(none, "docs").error().message, "asset not found: docs");
}

TEST(AssetScheme, TypeFromContentThenExtension) {
  struct Case {
    std::string path;
    std::string bytes;
    std::string_view type;
  };
  // When the content settles nothing, the extension decides, and without a known extension the
  // type is text/html. In "v1.2/data" the dot belongs to a directory, so there is no extension.
  // Empty content is no obstacle: empty.csv still gives text/csv.
  const Case cases[] = {
      {"img.txt", kPng, "image/png"},       // detected types win
      {"logo.svg", kPng, "image/svg+xml"},  // ".svg" goes by its extension
      {"pic.gif", "GIF89a\x01\0\x01\0\0\0\0;", "image/gif"},
      {"notes.txt", "plain words here\n", "text/plain"},
      {"style.css", "body { margin: 0; }\n", "text/css"},
      {"main.css", "#include <stdio.h>\nint main(void) { return 0; }\n", "text/css"},
      {"a.less", "plain", "text/css"},
      {"a.mjs", "plain", "text/javascript"},
      {"a.jsonld", "plain", "application/ld+json"},
      {"a.ico", "plain", "image/vnd.microsoft.icon"},
      {"blob.bin", "\x13\x37\xfe\x01\x99\x42\x00\x7f", "application/octet-stream"},
      {"README.TXT", "plain", "text/html"},  // extensions are case-sensitive
      {"v1.2/data", "plain", "text/html"},
      {"docs", "plain", "text/html"},
      {"empty.csv", "", "text/csv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asset_mime_type(c.bytes, c.path), c.type) << c.path;
  }
  const auto all = assets({{"/img.txt", kPng}});
  // Headers passed by the caller are added after the two that serve_asset() sets itself.
  auto response = serve_asset(all, "/img.txt", "o", {{"X-Extra", "1"}});
  EXPECT_EQ(response.body, kPng);
  EXPECT_THAT(response.headers,
              ElementsAre(Pair("Access-Control-Allow-Origin", "o"),
                          Pair("Content-Type", "image/png"), Pair("X-Extra", "1")));
}

TEST(AssetScheme, HtmlKeysBecomeValidUtf8) {
  // The literals are split because a hex escape takes every hex digit that follows: "\xffb" would
  // be read as one escape that doesn't fit a char.
  const auto all = assets({{"/page.html",
                            "a\xff"
                            "b"},
                           {"/raw.bin",
                            "a\xff"
                            "b"}});
  // The key that was found counts, not the requested path: "/page" falls back to /page.html, so
  // its text is repaired and the single byte FF becomes the three bytes of U+FFFD. The same bytes
  // under /raw.bin pass unchanged.
  EXPECT_EQ(serve_asset(all, "/page", "o").body,
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(serve_asset(all, "/raw.bin", "o").body,
            "a\xff"
            "b");
}

TEST(AssetScheme, CorruptAssetGivesServerError) {
  // Built without assets(), which would compress the text and make it readable.
  const config::Assets broken(
      std::map<std::string, std::string, std::less<>>{{"/index.html", "not brotli at all"}}, {});
  auto response = serve_asset(broken, "/", "o");
  EXPECT_EQ(response.status, 500);
  EXPECT_THAT(response.body, ::testing::StartsWith("failed to decompress asset /index.html: "));

  const std::string whole = compress(std::string(100'000, 'z'));
  // The input has to be exactly one complete stream: one byte short fails, and so does one byte
  // left over.
  EXPECT_THAT(brotli_decompress(whole.substr(0, whole.size() - 1)), ::testing::Not(IsOk()));
  EXPECT_THAT(brotli_decompress(whole + "x"), ::testing::Not(IsOk()));
  // The result is far larger than its compressed input, so the output can't be bounded by the
  // input's size.
  auto large = brotli_decompress(whole);
  ASSERT_THAT(large, IsOk());
  EXPECT_EQ(*large, std::string(100'000, 'z'));
}

// The product's own loading page answers every path of the scheme.
TEST(AssetScheme, ServesTheProductLoadingPage) {
  // The embedded page goes in as it is, since it is already compressed; assets() would compress it
  // a second time.
  const config::Assets product(
      std::map<std::string, std::string, std::less<>>{
          {"/index.html", std::string(kLoadingPageBr())}},
      {});
  // The second target has no key of its own and reaches the page through the index fallback.
  for (std::string_view target : {"ombrel://localhost/", "ombrel://localhost/settings/profile"}) {
    auto response = serve_asset(product, target, "ombrel://localhost");
    EXPECT_EQ(response.status, 200) << target;
    EXPECT_THAT(response.body, ::testing::HasSubstr("Cargando Varnek...")) << target;
    EXPECT_THAT(response.headers,
                ElementsAre(Pair("Access-Control-Allow-Origin", "ombrel://localhost"),
                            Pair("Content-Type", "text/html")));
  }
}

}  // namespace
}  // namespace ombrel::protocol

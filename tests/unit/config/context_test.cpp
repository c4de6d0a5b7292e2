/*
 * Checks that the configuration in config/varnek.conf.json decodes through create_context into the
 * expected Context, and that damaged variants of it fail with the expected messages. The JSON is
 * read from the source tree at run time, the loading page comes from an embedded Brotli blob, and
 * sources() bundles that page with three short scripts. The ProductContext tests look at the
 * decoded result, except the one on grants, which reads the raw JSON. The Context tests edit a
 * parsed copy of the same JSON and call create_context themselves. No state is shared between
 * tests, as each builds its own context or document.
 */
#include <brotli/decode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "ombrel/base/embedded.h"
#include "ombrel/config/config.h"
#include "support/matchers.h"

OMBREL_EMBEDDED(kLoadingPageBr)

namespace ombrel::config {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The test binary reads the configuration from this path when it runs, so the source tree must
// still be where the build found it.
const std::string kConfigDir = std::string(VARNEK_SOURCE_DIR) + "/config";

// Binary mode keeps the bytes exact, which the base64 comparison of the key file relies on. A file
// that can't be opened gives an empty string and no error, so a wrong path shows up later as a
// JSON parse failure.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string product_context_text() { return read_file(kConfigDir + "/varnek.conf.json"); }

// The output buffer is fixed at 64 KiB. `size` goes in as that capacity and comes back as the
// number of bytes written. A page that decompresses to more than 64 KiB fails the expectation and
// returns an empty string, so raise the buffer if the page ever grows that far.
std::string brotli_decompress(std::string_view compressed) {
  std::string out(64 * 1024, '\0');
  size_t size = out.size();
  auto result = BrotliDecoderDecompress(compressed.size(),
                                        reinterpret_cast<const uint8_t*>(compressed.data()), &size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS);
  out.resize(result == BROTLI_DECODER_RESULT_SUCCESS ? size : 0);
  return out;
}

constexpr std::string_view kScripts[] = {"window.__OMBREL__ = {};", "/* shell */", "/* updater */"};

// The order of the three scripts matters: the main window test expects them back in this same
// order.
ContextSources sources() {
  return ContextSources{kLoadingPageBr(), {kScripts[0], kScripts[1], kScripts[2]}};
}

// A failed decode is recorded, but the caller still gets a default Context and carries on. When
// several expectations fail at once, look at the first one, since the rest may just be comparing
// defaults.
Context product_context() {
  auto context = create_context(product_context_text(), sources());
  EXPECT_THAT(context, IsOk());
  return context ? std::move(*context) : Context{};
}

TEST(ProductContext, HasTheProductIdentityAndMainWindow) {
  Context context = product_context();
  const Config& config = context.config;
  EXPECT_EQ(config.product_name, "Varnek");
  EXPECT_EQ(config.version, "1.3.0");
  EXPECT_EQ(config.identifier, "io.varnek.desktop");
  EXPECT_FALSE(config.main_binary_name);

  // The main window differs from the defaults only in these members.
  WindowConfig expected;
  // The whole WindowConfig is compared below, so a window setting added to the JSON has to be
  // added here too. The user agent repeats the version, so a version bump touches it, the version
  // string above and the numeric parts further down.
  expected.url = ExternalUrl{"https://app.varnek.io/home"};
  expected.user_agent = "Varnek-Desktop/1.3.0";
  expected.width = 1280;
  expected.height = 800;
  expected.min_width = 900;
  expected.min_height = 600;
  expected.title = "Varnek";
  // An ASSERT, because the next line indexes element 0 and must not run on an empty list.
  ASSERT_EQ(config.app.windows.size(), 1u);
  EXPECT_EQ(config.app.windows[0], expected);

  EXPECT_TRUE(config.app.with_global_ombrel);
  EXPECT_EQ(config.app.security, SecurityConfig{});
  EXPECT_EQ(context.invoke_pattern, InvokePattern::Brownfield);
  EXPECT_THAT(config.bundle.icon,
              ElementsAre("icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                          "icons/icon.icns", "icons/icon.ico"));

  const PackageInfo& package = context.package_info;
  EXPECT_EQ(package.name, "Varnek");
  // The text "1.3.0" is split into the numbers 1, 3 and 0, with nothing left over for the
  // pre-release part.
  EXPECT_EQ(package.version.major, 1u);
  EXPECT_EQ(package.version.minor, 3u);
  EXPECT_EQ(package.version.patch, 0u);
  EXPECT_TRUE(package.version.pre.empty());
  EXPECT_EQ(package.description, "Varnek Desktop App");
  EXPECT_EQ(package.package_name, "varnek-desktop");
  EXPECT_FALSE(package.authors.empty());

  EXPECT_FALSE(context.app_icon);
  ASSERT_TRUE(context.plugin_global_scripts);
  EXPECT_THAT(*context.plugin_global_scripts, ElementsAre(kScripts[0], kScripts[1], kScripts[2]));
}

TEST(ProductContext, HandsEachPluginItsOwnSettings) {
  Context context = product_context();
  EXPECT_TRUE(context.config.plugin_settings("shell").is_null());

  Json updater = context.config.plugin_settings("updater");
  ASSERT_TRUE(updater.is_object());
  // Exactly two settings, `endpoints` and `pubkey`: a third one in the JSON fails here until the
  // test is extended.
  EXPECT_EQ(updater.size(), 2u);
  EXPECT_EQ(updater["endpoints"], Json::array({"https://app.varnek.io/api/desktop/update"}));
  ASSERT_TRUE(updater["pubkey"].is_string());

  // The public key is the base64 of the committed minisign public key file.
  const std::string key_file = kConfigDir + "/update-key.pub";
  // Skipping leaves the test at this point, so the checks above still count while the key
  // comparison below does not run.
  if (!std::filesystem::exists(key_file)) GTEST_SKIP() << key_file << " not there yet";
  const std::string key = read_file(key_file);
  // The length macro includes the terminating NUL that sodium_bin2base64 writes: 3 input bytes
  // need 4 characters plus 1, so 5. The resize at the first NUL cuts the string back to the 4
  // characters that can be compared with the setting.
  std::string encoded(sodium_base64_ENCODED_LEN(key.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(),
                    reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.find('\0'));
  EXPECT_EQ(updater["pubkey"], encoded);
  EXPECT_THAT(key, StartsWith("untrusted comment: "));
}

TEST(ProductContext, GrantsEveryCommandLocallyAndOnlyOpenRemotely) {
  const Json grants = Json::parse(product_context_text()).at("capabilities").at("grants");
  ASSERT_EQ(grants.size(), 2u);

  const Json& local = grants[0];
  EXPECT_EQ(local["context"], "local");
  EXPECT_EQ(local["windows"], Json::array({"main"}));
  auto commands = local["commands"].get<std::vector<std::string>>();
  // The total equals the sum of the per-plugin counts below (7+4+5+22+8+1+1+11+4+4+26 = 93), so
  // granting another command means changing both.
  EXPECT_EQ(commands.size(), 93u);
  EXPECT_TRUE(std::is_sorted(commands.begin(), commands.end()));
  // adjacent_find sees only neighbours that are equal, so it proves there are no duplicates just
  // because the list was found to be sorted.
  EXPECT_EQ(std::adjacent_find(commands.begin(), commands.end()), commands.end());

  std::map<std::string, int> per_plugin;
  for (const std::string& command : commands) {
    ASSERT_THAT(command, StartsWith("plugin:"));
    auto bar = command.find('|');
    ASSERT_NE(bar, std::string::npos) << command;
    // Cuts out the plugin name between the 7 characters of "plugin:" and the bar. In
    // "plugin:shell|open" the bar is at 12, so substr(7, 5) gives "shell".
    ++per_plugin[command.substr(7, bar - 7)];
  }
  EXPECT_EQ(per_plugin, (std::map<std::string, int>{{"app", 7},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"shell", 1},
                                                    {"tray", 11},
                                                    {"updater", 4},
                                                    {"webview", 4},
                                                    {"window", 26}}));
  EXPECT_THAT(commands, testing::Contains("plugin:shell|open"));

  const Json& remote = grants[1];
  EXPECT_EQ(remote["context"], Json({{"remote", "https://app.varnek.io/*"}}));
  EXPECT_EQ(remote["windows"], Json::array({"main"}));
  EXPECT_EQ(remote["commands"], Json::array({"plugin:shell|open"}));
}

TEST(ProductContext, ServesTheLoadingPageForTheServiceOrigin) {
  Context context = product_context();
  ASSERT_EQ(context.assets.all().size(), 1u);
  auto compressed = context.assets.get("/index.html");
  ASSERT_TRUE(compressed);
  // Asset keys are matched with their leading slash; the same name without it finds nothing.
  EXPECT_FALSE(context.assets.get("index.html"));
  EXPECT_TRUE(context.assets.csp_hashes().scripts.empty());
  EXPECT_TRUE(context.assets.csp_hashes().inline_scripts.empty());

  // The assets hand out the page still compressed, so it has to be unpacked before its text can be
  // examined.
  std::string page = brotli_decompress(*compressed);
  EXPECT_GT(page.size(), 800u);
  EXPECT_LT(page.size(), 900u);
  EXPECT_LT(compressed->size(), page.size());
  EXPECT_THAT(page, StartsWith("<!DOCTYPE html>"));
  EXPECT_THAT(page, HasSubstr("<title>Varnek</title>"));
  EXPECT_THAT(page, HasSubstr("<p>Cargando Varnek...</p>"));
  EXPECT_THAT(page, HasSubstr("border-top-color: #eb5a36;"));
  EXPECT_THAT(page, HasSubstr("animation: spin 0.7s linear infinite;"));
  // The origin alone: not the start page.
  EXPECT_THAT(page, HasSubstr(R"(location.replace("https://app.varnek.io");)"));
  EXPECT_THAT(page, Not(HasSubstr("@VARNEK")));  // the template marker is filled
}

TEST(ProductContext, DefaultWindowIconIsTheProductGlyph) {
  Context context = product_context();
  ASSERT_TRUE(context.default_window_icon);
  const RgbaImage& icon = *context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Pixels are stored row by row with four bytes each, alpha last. Pixel (16, 24) starts at (24 *
  // 32 + 16) * 4 = 3136, within the 32 * 32 * 4 = 4096 bytes.
  auto pixel = [&](int x, int y) { return &icon.rgba[(y * 32 + x) * 4]; };
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(31, 31)[3], 0);
  // The bottom of the "V" is solid product colour.
  const uint8_t* tip = pixel(16, 24);
  EXPECT_EQ(std::vector<int>(tip, tip + 4), (std::vector<int>{0xeb, 0x5a, 0x36, 255}));
  // Transparent pixels carry no colour; visible ones are the product colour.
  for (size_t i = 0; i < icon.rgba.size(); i += 4) {
    if (icon.rgba[i + 3] == 0) {
      EXPECT_EQ(icon.rgba[i], 0);
    } else {
      // A partly transparent pixel must hold the full 0xeb as well, so red values scaled by alpha
      // would fail here.
      EXPECT_EQ(icon.rgba[i], 0xeb);
    }
  }
}

TEST(Context, GlobalScriptsOnlyWhenTheGlobalApiIsOn) {
  Json document = Json::parse(product_context_text());
  // The scripts are still supplied through sources(), so their absence from the result comes from
  // this flag alone.
  document["app"]["withGlobalOmbrel"] = false;
  auto context = create_context(document.dump(), sources());
  ASSERT_THAT(context, IsOk());
  EXPECT_FALSE(context->plugin_global_scripts);
}

TEST(Context, ReportsWhatDidNotDecode) {
  // `message` is compared as a prefix. Entries ending in ": " leave the detail that follows
  // unchecked.
  struct Case {
    const char* member;
    Json value;  // null: remove the member
    const char* message;
  };
  // Errors in nested members carry the path from the outside in: a window whose url is 5 is
  // reported as "app: windows: " followed by the reason.
  const Case cases[] = {
      {"identifier", nullptr, "missing field `identifier`"},
      {"capabilities", nullptr, "missing field `capabilities`"},
      {"version", 130, "version: invalid type: integer `130`, expected a string"},
      {"version", "1.3", "version: "},
      {"app", Json{{"windows", {{{"url", 5}}}}},
       "app: windows: data did not match any variant of untagged enum WebviewUrl"},
      {"app", Json{{"security", {{"pattern", {{"use", "iframe"}}}}}},
       "app: security: pattern: unknown variant `iframe`, expected `brownfield` or `isolation`"},
      {"plugins", Json::array(), "plugins: invalid type: sequence, expected a map"},
      {"capabilities",
       Json{{"grants",
             {{{"context", {{"remote", "https://app.varnek.io/("}}},
               {"windows", {"main"}},
               {"commands", {"plugin:shell|open"}}}}}},
       "invalid capabilities: grants 0: remote pattern `https://app.varnek.io/(`: "},
  };
  for (const Case& c : cases) {
    // Parsed afresh for each case, so one case's damage does not carry over into the next.
    Json document = Json::parse(product_context_text());
    if (c.value.is_null()) {
      document.erase(c.member);
    } else {
      // Replaces the whole top-level member. Setting "app" to an object with only "windows" also
      // drops its other settings.
      document[c.member] = c.value;
    }
    auto context = create_context(document.dump(), sources());
    ASSERT_FALSE(context) << c.member;
    EXPECT_THAT(context.error().message, StartsWith(c.message)) << c.member;
  }
  EXPECT_THAT(create_context("{", sources()).error().message, StartsWith("invalid context file: "));
}

}  // namespace
}  // namespace ombrel::config

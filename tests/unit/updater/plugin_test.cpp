/*
 * Builds the application on a headless toolkit with the updater plugin and checks what plugin
 * set-up leaves in the application state or which error it reports. The tests go through
 * build_app, which swaps the updater section of the product's configuration, creates a context
 * from it and hands that to the application builder along with the plugin. The last test continues
 * from the running application to an updater built from its handle.
 */
#include "plugins/updater/plugin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "ombrel/app/app.h"
#include "ombrel/platform/headless/headless_toolkit.h"
#include "support/matchers.h"

namespace ombrel::updater {
namespace {

// The product's application on the headless toolkit with the updater plugin, its "updater"
// section replaced by `section` (removed when null).
ombrel::Result<std::unique_ptr<App>> build_app(const Json& section,
                                               UpdaterPluginBuilder plugin_builder = {},
                                               Env env = {}) {
  // Starts from the shipped configuration, so everything outside the updater section stays as the
  // product has it and a failure points to the section under test.
  std::ifstream in(std::string(VARNEK_SOURCE_DIR) + "/config/varnek.conf.json");
  Json document = Json::parse(in);
  if (section.is_null()) {
    document["plugins"].erase("updater");
  } else {
    document["plugins"]["updater"] = section;
  }
  auto context = config::create_context(document.dump(), config::ContextSources{});
  // Each stage hands its error on unchanged, which lets tests compare the exact message whichever
  // stage fails.
  if (!context) return tl::unexpected(context.error());
  auto builder = ombrel::AppBuilder::create();
  if (!builder) return tl::unexpected(builder.error());
  auto plugin = plugin_builder.build();
  if (!plugin) return tl::unexpected(plugin.error());
  builder->plugin(*plugin);
  return builder->build(std::move(*context),
                        std::make_unique<platform::headless::HeadlessToolkit>(), std::move(env));
}

TEST(UpdaterPlugin, SetUpStoresTheConfiguration) {
  Json section = {{"endpoints", {"https://u.test/{{target}}"}},
                  {"pubkey", "KEY"},
                  {"windows", {{"installerArgs", {"/a"}}}}};
  UpdaterPluginBuilder plain;
  auto app = build_app(section, plain);
  ASSERT_THAT(app, IsOk());
  auto state = (*app)->handle().state<UpdaterState>();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->config.pubkey, "KEY");
  EXPECT_EQ(state->config.windows->installer_args, std::vector<std::string>{"/a"});
  EXPECT_TRUE(state->default_headers.entries().empty());
  EXPECT_FALSE(state->target);

  UpdaterPluginBuilder custom;
  // The builder's values combine with the section in different ways: the public key replaces
  // "KEY", while the installer arguments are appended, so "/a" from the section comes before "/b".
  custom.pubkey("OTHER").installer_args({"/b"}).target("linux-custom");
  ASSERT_THAT(custom.header("X-Channel", "beta"), IsOk());
  auto customised = build_app(section, custom);
  ASSERT_THAT(customised, IsOk());
  state = (*customised)->handle().state<UpdaterState>();
  EXPECT_EQ(state->config.pubkey, "OTHER");
  EXPECT_EQ(state->config.windows->installer_args, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(state->target, "linux-custom");
  // The header was added as X-Channel and is found in lower case, so the lookup ignores case.
  EXPECT_EQ(state->default_headers.get("x-channel"), "beta");
}

// A null section is erased from the document, and the plugin then reports null as the invalid
// value. The other rows lack the required key or use an http endpoint, and all of them must fail
// while the application is built.
TEST(UpdaterPlugin, AnUnfitSectionFailsItsInitialisation) {
  struct Case {
    Json section;
    const char* message;
  };
  for (const auto& item : std::vector<Case>{
           {Json(nullptr),
            "failed to initialize plugin `updater`: invalid type: null, expected "
            "struct Config"},
           {{{"endpoints", Json::array()}},
            "failed to initialize plugin `updater`: missing field `pubkey`"},
           {{{"pubkey", "K"}, {"endpoints", {"http://u.test/"}}},
            "failed to initialize plugin `updater`: The configured updater endpoint must use a "
            "secure protocol like `https`."},
       }) {
    SCOPED_TRACE(item.section.dump());
    EXPECT_THAT(build_app(item.section), FailsWith(item.message));
  }
}

TEST(UpdaterPlugin, TheProductsUpdaterComesFromThePackageAndTheStartArguments) {
  std::ifstream in(std::string(VARNEK_SOURCE_DIR) + "/config/varnek.conf.json");
  Json product = Json::parse(in)["plugins"]["updater"];
  auto app = build_app(product, {}, Env{{"/opt/varnek/varnek", "--flag"}});
  ASSERT_THAT(app, IsOk());
  auto builder = updater_builder((*app)->handle());
  // Names the executable explicitly, because the process running here is the test program. Its
  // directory, /opt/varnek, is then the expected extract path.
  builder.executable_path("/opt/varnek/varnek");
  auto built = builder.build();
  ASSERT_THAT(built, IsOk());
  EXPECT_EQ(built->extract_path(), "/opt/varnek");
  EXPECT_EQ(built->arch(), *current_platform().arch);
}

}  // namespace
}  // namespace ombrel::updater

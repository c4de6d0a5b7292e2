/*
 * Builds the application with the shell plugin and checks what the plugin adds to it: the
 * link-click script and, after set-up, a Shell state holding the open scope. The "shell" section
 * goes from the configuration document through the build into that scope, so a wrong setting
 * surfaces as a build error.
 */
#include "plugins/shell/plugin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "ombrel/app/app.h"
#include "ombrel/platform/headless/headless_toolkit.h"
#include "plugins/shell/scripts.h"
#include "support/matchers.h"

namespace ombrel::shell {
namespace {

using ::testing::StartsWith;

// Builds the product's application on the headless toolkit with the shell plugin, its
// "shell" section replaced by `section` (left out when null).
Result<std::unique_ptr<App>> build_app(const Json& section) {
  std::ifstream in(std::string(VARNEK_SOURCE_DIR) + "/config/varnek.conf.json");
  Json document = Json::parse(in);
  // A null section leaves the document as it was read, so the product's own settings decide.
  if (!section.is_null()) document["plugins"]["shell"] = section;
  auto context = config::create_context(document.dump(), config::ContextSources{});
  // Errors of the separate steps are handed on unchanged, so a test sees the message of the step
  // that failed.
  if (!context) return tl::unexpected(context.error());
  auto builder = AppBuilder::create();
  if (!builder) return tl::unexpected(builder.error());
  auto plugin = build_plugin();
  if (!plugin) return tl::unexpected(plugin.error());
  builder->plugin(*plugin);
  return builder->build(std::move(*context),
                        std::make_unique<platform::headless::HeadlessToolkit>());
}

TEST(ShellPlugin, CarriesTheLinkClickScript) {
  auto plugin = build_plugin();
  ASSERT_THAT(plugin, IsOk());
  EXPECT_EQ((*plugin)->name(), "shell");
  ASSERT_TRUE((*plugin)->initialization_script());
  EXPECT_EQ((*plugin)->initialization_script()->source, scripts::link_click());
}

TEST(ShellPlugin, SetUpStoresTheOpenScope) {
  struct Case {
    Json section;
    std::optional<std::string> expression;
  };
  // Null and true both end in the default expression, false leaves none, and a text is stored in
  // its anchored form, not as written.
  const Case cases[] = {
      {nullptr, std::string(kDefaultOpenExpression)},
      {{{"open", true}}, std::string(kDefaultOpenExpression)},
      {{{"open", false}}, std::nullopt},
      {{{"open", "tel:[0-9]+"}}, "^(?:tel:[0-9]+)$"},
  };
  for (const auto& c : cases) {
    auto app = build_app(c.section);
    ASSERT_THAT(app, IsOk()) << c.section;
    auto shell = (*app)->handle().state<Shell>();
    ASSERT_NE(shell, nullptr) << c.section;
    EXPECT_EQ(shell->open_scope.expression(), c.expression) << c.section;
  }
}

TEST(ShellPlugin, BadExpressionStopsTheBuild) {
  // The build puts the plugin's name before the scope's own message, which shows where the error
  // came from.
  auto app = build_app({{"open", "tel:(["}});
  ASSERT_FALSE(app);
  EXPECT_THAT(app.error().message,
              StartsWith("failed to initialize plugin `shell`: invalid regex ^(?:tel:([)$: "));
}

}  // namespace
}  // namespace ombrel::shell

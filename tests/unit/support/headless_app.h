// An application built from the product context on the headless toolkit, for tests that drive
// the shell without a display.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "ombrel/app/app.h"
#include "ombrel/base/embedded.h"
#include "ombrel/platform/headless/headless_toolkit.h"

OMBREL_EMBEDDED(kLoadingPageBr)

namespace ombrel::testing {

inline nlohmann::json product_context_json() {
  std::ifstream in(std::string(VARNEK_SOURCE_DIR) + "/config/varnek.conf.json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

struct HeadlessApp {
  std::unique_ptr<App> app;
  platform::headless::HeadlessToolkit* toolkit = nullptr;

  const AppHandle& handle() const { return app->handle(); }
};

// Builds (but does not run) an application; `configure` may add plugins or a setup hook.
template <class Configure>
HeadlessApp build_headless_app(const nlohmann::json& context_json, Configure configure) {
  auto context = config::create_context(context_json.dump(), {kLoadingPageBr(), {}});
  EXPECT_TRUE(context) << context.error().message;
  auto builder = AppBuilder::create();
  EXPECT_TRUE(builder);
  configure(*builder);
  auto toolkit = std::make_unique<platform::headless::HeadlessToolkit>();
  auto* raw = toolkit.get();
  auto app = builder->build(std::move(*context), std::move(toolkit));
  EXPECT_TRUE(app) << app.error().message;
  return {std::move(*app), raw};
}

inline HeadlessApp build_headless_app(const nlohmann::json& context_json) {
  return build_headless_app(context_json, [](AppBuilder&) {});
}

}  // namespace ombrel::testing

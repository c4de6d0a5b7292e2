/*
 * Checks that a PluginStore keeps one plugin per name, in order of registration, and that
 * PluginBuilder turns down reserved names.
 */
#include "ombrel/plugin/plugin.h"

#include <gmock/gmock.h>

#include "support/matchers.h"

namespace ombrel {
namespace {

using ::testing::ElementsAre;

// The name must be one the builder accepts, as value() is taken without a check. An empty script
// means js_init_script is not called.
std::shared_ptr<Plugin> plugin_named(std::string name, std::string script = "") {
  PluginBuilder builder(std::move(name));
  if (!script.empty()) builder.js_init_script(script);
  return builder.try_build().value();
}

std::vector<std::string> names(const PluginStore& store) {
  std::vector<std::string> out;
  for (const auto& plugin : store.plugins()) out.push_back(plugin->name());
  return out;
}

TEST(PluginStore, ALaterPluginOfTheSameNameReplacesAndMovesToTheEnd) {
  PluginStore store;
  EXPECT_FALSE(store.add(plugin_named("a", "first")));
  EXPECT_FALSE(store.add(plugin_named("b")));
  // add() answers true when it replaced a plugin: the order goes from a, b to b, a.
  EXPECT_TRUE(store.add(plugin_named("a", "second")));
  EXPECT_THAT(names(store), ElementsAre("b", "a"));
  EXPECT_EQ(store.find("a")->initialization_script()->source, "second");
}

TEST(PluginBuilder, RefusesReservedNames) {
  for (std::string name : {"core", "ombrel"}) {
    EXPECT_THAT(PluginBuilder(name).try_build(),
                FailsWith("plugin name `" + name + "` is reserved"));
  }
  EXPECT_THAT(PluginBuilder("shell").try_build(), IsOk());
}

}  // namespace
}  // namespace ombrel

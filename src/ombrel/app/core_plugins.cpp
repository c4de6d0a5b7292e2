#include "ombrel/app/core_plugins.h"

#include "ombrel/event/emit.h"
#include "ombrel/ipc/channel.h"
#include "ombrel/path/plugin.h"

#include "ombrel/platform/platform_values.h"
#include "ombrel/scripts/scripts.h"

namespace ombrel {
namespace {

std::shared_ptr<Plugin> build(PluginBuilder& builder) { return builder.try_build().value(); }

std::shared_ptr<Plugin> named(std::string name) {
  PluginBuilder builder(std::move(name));
  return build(builder);
}

std::shared_ptr<Plugin> with_script(std::string name, std::string script) {
  PluginBuilder builder(std::move(name));
  builder.js_init_script(std::move(script));
  return build(builder);
}

std::shared_ptr<Plugin> event_plugin() {
  PluginBuilder builder("event");
  builder.js_init_script(scripts::event_plugin_script());
  builder.invoke_handler(event::event_commands().handler());
  return build(builder);
}

}  // namespace

std::vector<std::shared_ptr<Plugin>> core_plugins() {
  const auto os = platform::current().os_name;
  return {
      path::build_plugin().value(),
      event_plugin(),
      with_script("window", scripts::drag_script(os)),
      with_script("webview", std::string(scripts::print_script())),
      named("app"),
      named("resources"),
      named("image"),
      named("menu"),
  };
}

std::shared_ptr<Plugin> channel_plugin() {
  PluginBuilder builder{std::string(kChannelPluginName)};
  builder.invoke_handler(ipc::channel_commands().handler());
  return build(builder);
}

}  // namespace ombrel

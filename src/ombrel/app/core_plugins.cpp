#include "ombrel/app/core_plugins.h"

#include "ombrel/app/plugin/app_plugin.h"
#include "ombrel/event/event_plugin.h"
#include "ombrel/image/image_plugin.h"
#include "ombrel/ipc/channel.h"
#include "ombrel/menu/menu_plugin.h"
#include "ombrel/path/plugin.h"
#include "ombrel/platform/platform_values.h"
#include "ombrel/resources/resources_plugin.h"
#include "ombrel/scripts/scripts.h"

namespace ombrel {
namespace {

// Stands in for a plugin whose folder does not build it yet.
std::shared_ptr<Plugin> placeholder(std::string name, std::optional<std::string> script = {}) {
  PluginBuilder builder(std::move(name));
  if (script) builder.js_init_script(std::move(*script));
  return builder.try_build().value();
}

}  // namespace

std::vector<std::shared_ptr<Plugin>> core_plugins() {
  const auto os = platform::current().os_name;
  return {
      path::build_plugin().value(),
      event::plugin(),
      placeholder("window", scripts::drag_script(os)),
      placeholder("webview", std::string(scripts::print_script())),
      app::plugin(),
      resources::plugin(),
      image::plugin(),
      menu::plugin(),
  };
}

std::shared_ptr<Plugin> channel_plugin() {
  PluginBuilder builder{std::string(kChannelPluginName)};
  builder.invoke_handler(ipc::channel_commands().handler());
  return builder.try_build().value();
}

}  // namespace ombrel

/*
 * Builds the framework's plugins in their fixed order, with the channel plugin made separately
 * from the channel command table.
 */
#include "ombrel/app/core_plugins.h"

#include "ombrel/app/app_plugin.h"
#include "ombrel/event/event_plugin.h"
#include "ombrel/image/image_plugin.h"
#include "ombrel/ipc/channel.h"
#include "ombrel/menu/menu_plugin.h"
#include "ombrel/path/path_plugin.h"
#include "ombrel/resources/resources_plugin.h"
#include "ombrel/webview/webview_plugin.h"
#include "ombrel/window/window_plugin.h"

namespace ombrel {

std::vector<std::shared_ptr<Plugin>> core_plugins(const platform::Menu& default_menu) {
  return {
      path::plugin(),     event::plugin(),     window::plugin(), webview::plugin(),
      app::plugin(),      resources::plugin(), image::plugin(),  menu::plugin(default_menu),
  };
}

std::shared_ptr<Plugin> channel_plugin() {
  // The braces matter: with parentheses this line would declare a function that takes a string,
  // not a builder.
  PluginBuilder builder{std::string(kChannelPluginName)};
  builder.invoke_handler(ipc::channel_commands().handler());
  return builder.try_build().value();
}

}  // namespace ombrel

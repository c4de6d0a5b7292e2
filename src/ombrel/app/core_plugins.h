// The framework's own plugins, in the order the application registers them: "path", "event",
// "window", "webview", "app", "resources", "image", "menu", then the channel plugin. Each
// plugin's folder builds it (its command table and page script); this list only orders them.
// Any thread.
#pragma once

#include <memory>
#include <vector>

#include "ombrel/plugin/plugin.h"

namespace ombrel {

inline constexpr std::string_view kChannelPluginName = "__OMBREL_CHANNEL__";

// `default_menu` is the application menu the menu plugin starts with.
std::vector<std::shared_ptr<Plugin>> core_plugins(const platform::Menu& default_menu);
std::shared_ptr<Plugin> channel_plugin();

}  // namespace ombrel

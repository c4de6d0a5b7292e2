// The "app" plugin: the application's name, versions, identifier and package kind, showing and
// hiding it, its default window icon as an Image resource, its theme, its presence in the Dock
// (a taskbar here), and the web views' persistent data stores. Built once at start-up; any
// thread.
#pragma once

#include <memory>
#include <string_view>

#include "ombrel/plugin/plugin.h"

namespace ombrel::app {

inline constexpr std::string_view kOmbrelVersion = "2.10.3";
inline constexpr std::string_view kReceiveFailed = "failed to receive message";

std::shared_ptr<Plugin> plugin();

}  // namespace ombrel::app

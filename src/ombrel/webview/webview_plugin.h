// The "webview" plugin: pages query and control web views (bounds, focus, visibility, zoom,
// background, browsing data, printing, moving to another window) and open new windows with a
// web view; where the platform's web view has no print of its own, every page gets the print
// override script. Built once at start-up; any thread.
#pragma once

#include <memory>
#include <string_view>

#include "ombrel/platform/platform_values.h"
#include "ombrel/plugin/plugin.h"

namespace ombrel::webview {

inline constexpr std::string_view kReparentWebviewWindow =
    "cannot reparent when using a WebviewWindow";
inline constexpr std::string_view kCreateWebviewDisabled =
    "adding a webview to an existing window is not enabled in this build";

std::shared_ptr<Plugin> plugin(const platform::PlatformValues& values = platform::current());

}  // namespace ombrel::webview

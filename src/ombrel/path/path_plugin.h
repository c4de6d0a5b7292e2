// The "path" plugin: the base directories and the path-text commands, and the page script that
// publishes the separator and the list delimiter. Its setup (at plugin initialisation) stores a
// `PathResolver` for the application's identifier as managed state. Every command is synchronous
// and answers on the dispatching thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ombrel/base/result.h"
#include "ombrel/plugin/plugin.h"

namespace ombrel::path {

inline constexpr std::string_view kPluginName = "path";
inline constexpr std::string_view kNoCurrentDir = "failed to read current dir: {}";

std::shared_ptr<Plugin> plugin();

// Base-directory variables in a scoped path ("$APPDATA/x") expanded with the application's
// resolver, as `PathResolver::expand_variables` says. Any thread; before the plugin's setup it
// fails with "unknown path".
[[nodiscard]] Result<std::string> expand_variables(const AppHandle& app, std::string_view path);

}  // namespace ombrel::path

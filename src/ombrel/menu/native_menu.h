// Menu policy: what a menu description becomes before the toolkit builds it. Predefined items
// get their default titles and shortcuts, items the desktop has no use for are left out, and
// the separators left around them are collapsed; the toolkit then builds exactly what it is
// given. Plain values; any thread.
#pragma once

#include <optional>
#include <string>

#include "ombrel/platform/menu.h"
#include "ombrel/platform/platform_values.h"

namespace ombrel::menu {

// The title a predefined item shows on the desktop of `values` when it has none of its own
// ("About Varnek", "Cu&t", ...).
std::string predefined_title(platform::PredefinedItem item, const std::string& app_name,
                             const platform::PlatformValues& values);

// Its shortcut on the platform of `values`, if it has one.
std::optional<platform::Accelerator> predefined_accelerator(platform::PredefinedItem item,
                                                            const platform::PlatformValues& values);

// `menu` as the desktop of `values` shows it, for the application named `app_name`.
platform::Menu for_platform(platform::Menu menu, const std::string& app_name,
                            const platform::PlatformValues& values);

}  // namespace ombrel::menu

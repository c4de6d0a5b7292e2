// The default application menu: the application, File, Edit, View, Window and Help submenus made
// of predefined items, laid out as the desktop of `values` expects (where About sits, the
// mnemonics of the titles, Print and Find where the keyboard reads the menus). Pure; any thread.
#pragma once

#include <string>

#include "ombrel/platform/menu.h"
#include "ombrel/platform/platform_values.h"

namespace ombrel::menu {

inline constexpr std::string_view kWindowMenuId = "__ombrel_window_menu__";
inline constexpr std::string_view kHelpMenuId = "__ombrel_help_menu__";

platform::Menu default_menu(const std::string& package_name, const std::string& version,
                            const platform::PlatformValues& values);

}  // namespace ombrel::menu

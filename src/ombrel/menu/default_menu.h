// The default application menu: the application, File, Edit, View, Window and Help submenus made
// of predefined items. Pure; any thread.
#pragma once

#include <string>

#include "ombrel/platform/menu.h"

namespace ombrel::menu {

inline constexpr std::string_view kWindowMenuId = "__ombrel_window_menu__";
inline constexpr std::string_view kHelpMenuId = "__ombrel_help_menu__";

platform::Menu default_menu(const std::string& package_name, const std::string& version);

}  // namespace ombrel::menu

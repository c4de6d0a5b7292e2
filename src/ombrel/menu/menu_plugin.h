// The "menu" plugin: pages build menus out of items, change them, install them as the
// application menu, a window's menu or a context menu, and hear of activations over the channel
// they gave each item. Menus and items live in the calling web view's resource table.
//
// Every command runs on the main thread, where dispatch calls it, and does its native work at
// once (the toolkit's popup does not wait for a choice). Failures carry the texts of
// menu_entry.h, the resource table's invalid-id text and the argument texts of payload.h.
#pragma once

#include <memory>

#include "ombrel/platform/menu.h"
#include "ombrel/plugin/plugin.h"

namespace ombrel::menu {

// Starts with `default_menu` as the application menu.
std::shared_ptr<Plugin> plugin(const platform::Menu& default_menu);

}  // namespace ombrel::menu

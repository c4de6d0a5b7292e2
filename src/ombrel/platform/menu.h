// The description of a native menu that the toolkit builds: a tree of items. Plain values; any
// thread builds one, only the main thread hands it to the toolkit.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ombrel::platform {

// Items whose action is the platform's own.
enum class PredefinedItem {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  Hide,
  HideOthers,
  ShowAll,
  CloseWindow,
  Quit,
  About,
  Services,
  BringAllToFront,
};

struct AboutMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
};

struct MenuItem {
  enum class Kind { Submenu, Normal, Check, Predefined };

  Kind kind = Kind::Normal;
  std::string id;
  std::string text;  // may hold a "&" mnemonic marker
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;  // "CmdOrCtrl+Shift+Z" style
  PredefinedItem predefined = PredefinedItem::Separator;
  AboutMetadata about;
  std::vector<MenuItem> items;  // submenus only
};

struct Menu {
  std::string id;
  std::vector<MenuItem> items;
};

// Finds an item (or submenu) by id anywhere in the tree.
const MenuItem* find_menu_item(const std::vector<MenuItem>& items, const std::string& id);

// The text a title shows: one "&" (mnemonic marker) removed, "&&" shown as "&".
std::string menu_display_text(const std::string& text);

}  // namespace ombrel::platform

namespace ombrel::platform {

// The title a predefined item shows when it has none of its own ("About Varnek", "Cu&t", ...).
std::string predefined_title(PredefinedItem item, const std::string& app_name);

// Its shortcut in "CmdOrCtrl+Shift+Z" form, if it has one.
std::optional<std::string> predefined_accelerator(PredefinedItem item);

}  // namespace ombrel::platform

// The description of a native menu that the toolkit builds: a tree of items. Plain values; any
// thread builds one, only the main thread hands it to the toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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
  // The desktop's own, in the default menu only: the page's print and find in the page.
  Print,
  Find,
};

struct Icon {
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, row by row
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The names of the system images an item may show, in their enumeration order.
extern const std::array<std::string_view, 56> kNativeIcons;
bool is_native_icon(std::string_view name);

// A system image by its name in kNativeIcons, or pixels.
using MenuIcon = std::variant<std::string, Icon>;

struct AboutMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> short_version;
  std::vector<std::string> authors;
  std::optional<std::string> comments;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> website;
  std::optional<std::string> website_label;
  std::optional<std::string> credits;
  std::optional<Icon> icon;
};

// A keyboard shortcut: modifiers and one main key, named as `KeyboardEvent.code` names keys
// ("KeyZ", "Digit1", "F11", "ArrowUp", "Space", ...).
struct Accelerator {
  bool primary = false;  // Command on macOS, Control elsewhere
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool super = false;  // Command on macOS, the Super (logo) key elsewhere
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

// Reads "Shift+Alt+K", "CmdOrCtrl + Shift + Z", "F11": modifiers first, then exactly one key,
// joined by "+", spaces around the parts ignored, case ignored. nullopt for anything else.
std::optional<Accelerator> parse_accelerator(std::string_view text);

// The one list of menu kinds, shared with the pages' menu commands. `Menu` names a menu itself
// (the root a page builds); an item in a tree is never of that kind.
enum class MenuItemKind { Menu, Normal, Predefined, Submenu, Check, Icon };

struct MenuItem {
  using Kind = MenuItemKind;

  Kind kind = Kind::Normal;
  std::string id;
  std::string text;  // may hold a "&" mnemonic marker
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::optional<MenuIcon> icon;  // icon items and submenus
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

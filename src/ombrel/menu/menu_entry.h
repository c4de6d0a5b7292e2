// A menu or menu item that pages hold: one resource class for every kind, so that one native
// item may sit in several menus and under several resource ids. Entries are changed and read
// on the main thread only; the toolkit gets descriptions of them (`describe`).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ombrel/menu/payload.h"
#include "ombrel/platform/menu.h"
#include "ombrel/resources/resource_table.h"

namespace ombrel::menu {

inline constexpr std::string_view kUnexpectedKind = "unexpected menu item kind";
inline constexpr std::string_view kNotAChild =
    "menu error: This menu item is not a child of this `Menu` or `Submenu`";

class MenuEntry : public Resource {
 public:
  MenuEntry(ItemKind kind, std::string id) : kind(kind), id(std::move(id)) {}

  // The resource kind: "Menu", "MenuItem", "Submenu", "PredefinedMenuItem", ...
  std::string name() const override;

  const ItemKind kind;
  const std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<platform::Accelerator> accelerator;
  std::optional<platform::MenuIcon> icon;
  platform::PredefinedItem predefined = platform::PredefinedItem::Separator;
  platform::AboutMetadata about;
  std::vector<std::shared_ptr<MenuEntry>> children;  // menus and submenus
};

// A fresh id for an item the page did not name.
std::string generated_id();

// The entry under `rid` in `table`, if it is of `kind`; else "The resource id {} is invalid.".
[[nodiscard]] Result<std::shared_ptr<MenuEntry>> lookup(const ResourceTable& table, ResourceId rid,
                                                        ItemKind kind);

// The menu as described. A submenu met again inside itself is left out.
platform::Menu describe(const MenuEntry& menu);

// What the toolkit builds: the description as this desktop shows it (native_menu.h).
platform::Menu native_menu(const MenuEntry& menu, const std::string& app_name);

// Entries for a described menu (the default menu), kind Menu at the top.
std::shared_ptr<MenuEntry> from_description(const platform::Menu& menu,
                                            const std::string& app_name);

// The predefined item `item` with its default title (or `text`).
std::shared_ptr<MenuEntry> make_predefined(platform::PredefinedItem item,
                                           std::optional<std::string> text,
                                           const std::string& app_name);

}  // namespace ombrel::menu

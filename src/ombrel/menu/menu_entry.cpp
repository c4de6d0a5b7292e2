#include "ombrel/menu/menu_entry.h"

#include <algorithm>
#include <atomic>

#include "ombrel/menu/native_menu.h"

namespace ombrel::menu {
namespace {

using platform::MenuItem;

void describe_children(const MenuEntry& parent, std::vector<const MenuEntry*>& path,
                       std::vector<MenuItem>& out) {
  path.push_back(&parent);
  for (const auto& child : parent.children) {
    if (std::find(path.begin(), path.end(), child.get()) != path.end()) continue;
    MenuItem item;
    item.kind = child->kind == ItemKind::Menu ? ItemKind::Submenu : child->kind;
    item.id = child->id;
    item.text = child->text;
    item.enabled = child->enabled;
    item.checked = child->checked;
    item.accelerator = child->accelerator;
    item.icon = child->icon;
    item.predefined = child->predefined;
    item.about = child->about;
    describe_children(*child, path, item.items);
    out.push_back(std::move(item));
  }
  path.pop_back();
}

std::shared_ptr<MenuEntry> from_item(const MenuItem& item, const std::string& app_name) {
  if (item.kind == MenuItem::Kind::Predefined) {
    auto entry = make_predefined(item.predefined,
                                 item.text.empty() ? std::nullopt : std::optional(item.text),
                                 item.about.name.value_or(app_name));
    entry->about = item.about;
    return entry;
  }
  auto entry = std::make_shared<MenuEntry>(item.kind, item.id);
  entry->text = item.text;
  entry->enabled = item.enabled;
  entry->checked = item.checked;
  entry->accelerator = item.accelerator;
  entry->icon = item.icon;
  for (const auto& child : item.items) entry->children.push_back(from_item(child, app_name));
  return entry;
}

}  // namespace

std::string MenuEntry::name() const {
  switch (kind) {
    case ItemKind::Predefined:
      return "PredefinedMenuItem";
    case ItemKind::Check:
      return "CheckMenuItem";
    case ItemKind::Icon:
      return "IconMenuItem";
    default:
      return std::string(kind_text(kind));
  }
}

// Plain decimal ids, "0" first, counted apart from the prefixed ids of the default menu.
std::string generated_id() {
  static std::atomic<unsigned> next{0};
  return std::to_string(next++);
}

Result<std::shared_ptr<MenuEntry>> lookup(const ResourceTable& table, ResourceId rid,
                                          ItemKind kind) {
  auto entry = OMBREL_TRY(table.get<MenuEntry>(rid));
  // All kinds share one class, so finding an entry is not enough: its kind must also be the one
  // the caller named.
  if (entry->kind != kind) return tl::unexpected(bad_resource_id(rid));
  return entry;
}

platform::Menu native_menu(const MenuEntry& menu, const std::string& app_name) {
  return for_platform(describe(menu), app_name, platform::current());
}

platform::Menu describe(const MenuEntry& menu) {
  platform::Menu out;
  out.id = menu.id;
  std::vector<const MenuEntry*> path;
  describe_children(menu, path, out.items);
  return out;
}

std::shared_ptr<MenuEntry> from_description(const platform::Menu& menu,
                                            const std::string& app_name) {
  auto entry = std::make_shared<MenuEntry>(ItemKind::Menu, menu.id);
  for (const auto& item : menu.items) entry->children.push_back(from_item(item, app_name));
  return entry;
}

std::shared_ptr<MenuEntry> make_predefined(platform::PredefinedItem item,
                                           std::optional<std::string> text,
                                           const std::string& app_name) {
  auto entry = std::make_shared<MenuEntry>(ItemKind::Predefined, generated_id());
  entry->predefined = item;
  if (item != platform::PredefinedItem::Separator) {
    entry->text = text ? std::move(*text) : predefined_title(item, app_name, platform::current());
  }
  return entry;
}

}  // namespace ombrel::menu

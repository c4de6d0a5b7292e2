#include "ombrel/menu/default_menu.h"

#include <atomic>
#include <initializer_list>

#include "ombrel/i18n/translate.h"

namespace ombrel::menu {
namespace {

using platform::MenuItem;
using platform::PredefinedItem;

std::string generated_id() {
  static std::atomic<unsigned> next{0};
  return "__ombrel_menu_" + std::to_string(next++);
}

MenuItem predefined(PredefinedItem kind) {
  MenuItem item;
  item.kind = MenuItem::Kind::Predefined;
  item.id = generated_id();
  item.predefined = kind;
  return item;
}

MenuItem submenu(std::string title, std::string id, std::initializer_list<MenuItem> items) {
  MenuItem item;
  item.kind = MenuItem::Kind::Submenu;
  item.id = std::move(id);
  item.text = std::move(title);
  item.items = items;
  return item;
}

}  // namespace

platform::Menu default_menu(const std::string& package_name, const std::string& version) {
  using enum PredefinedItem;
  auto about = predefined(About);
  about.about.name = package_name;
  about.about.version = version;
  platform::Menu menu;
  menu.id = generated_id();
  menu.items = {
      submenu(package_name, generated_id(),
              {about, predefined(Separator), predefined(Services), predefined(Separator),
               predefined(Hide), predefined(HideOthers), predefined(Separator), predefined(Quit)}),
      submenu(i18n::tr("File"), generated_id(), {predefined(CloseWindow)}),
      submenu(i18n::tr("Edit"), generated_id(),
              {predefined(Undo), predefined(Redo), predefined(Separator), predefined(Cut),
               predefined(Copy), predefined(Paste), predefined(SelectAll)}),
      submenu(i18n::tr("View"), generated_id(), {predefined(Fullscreen)}),
      submenu(i18n::tr("Window"), std::string(kWindowMenuId),
              {predefined(Minimize), predefined(Maximize), predefined(Separator),
               predefined(CloseWindow)}),
      submenu(i18n::tr("Help"), std::string(kHelpMenuId), {}),
  };
  return menu;
}

}  // namespace ombrel::menu

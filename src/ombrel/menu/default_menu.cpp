#include "ombrel/menu/default_menu.h"

#include <atomic>
#include <vector>

#include "ombrel/i18n/translate.h"

namespace ombrel::menu {
namespace {

using platform::MenuItem;
using platform::PredefinedItem;

// The counter is atomic since callers may be on any thread; the first id is `__ombrel_menu_0`.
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

MenuItem submenu(std::string title, std::string id, std::vector<MenuItem> items) {
  MenuItem item;
  item.kind = MenuItem::Kind::Submenu;
  item.id = std::move(id);
  item.text = std::move(title);
  item.items = std::move(items);
  return item;
}

}  // namespace

platform::Menu default_menu(const std::string& package_name, const std::string& version,
                            const platform::PlatformValues& values) {
  using enum PredefinedItem;
  auto about = predefined(About);
  about.about.name = package_name;
  about.about.version = version;
  const bool keyboard = values.keyboard_menus;
  auto title = [&](const char* plain, const char* marked) {
    return std::string(keyboard ? marked : plain);
  };
  // Items the desktop lacks (Services, Hide) are left out later, by for_platform.
  std::vector<MenuItem> application = {
      predefined(Separator),  predefined(Services),  predefined(Separator), predefined(Hide),
      predefined(HideOthers), predefined(Separator), predefined(Quit)};
  std::vector<MenuItem> file = {predefined(CloseWindow)};
  std::vector<MenuItem> edit = {predefined(Undo),     predefined(Redo), predefined(Separator),
                                predefined(Cut),      predefined(Copy), predefined(Paste),
                                predefined(SelectAll)};
  std::vector<MenuItem> help;
  if (keyboard) {
    file.insert(file.begin(), {predefined(Print), predefined(Separator)});
    edit.insert(edit.end(), {predefined(Separator), predefined(Find)});
    help.push_back(about);
  } else {
    application.insert(application.begin(), about);
  }
  platform::Menu menu;
  menu.id = generated_id();
  menu.items = {
      submenu(package_name, generated_id(), std::move(application)),
      submenu(title(i18n::tr("File"), i18n::tr("&File")), generated_id(), std::move(file)),
      submenu(title(i18n::tr("Edit"), i18n::tr("&Edit")), generated_id(), std::move(edit)),
      submenu(title(i18n::tr("View"), i18n::tr("&View")), generated_id(), {predefined(Fullscreen)}),
      submenu(title(i18n::tr("Window"), i18n::tr("&Window")), std::string(kWindowMenuId),
              {predefined(Minimize), predefined(Maximize), predefined(Separator),
               predefined(CloseWindow)}),
      submenu(title(i18n::tr("Help"), i18n::tr("&Help")), std::string(kHelpMenuId),
              std::move(help)),
  };
  return menu;
}

}  // namespace ombrel::menu

#include "ombrel/menu/native_menu.h"

#include <utility>
#include <vector>

#include "ombrel/i18n/translate.h"

namespace ombrel::menu {

using platform::Accelerator;
using platform::MenuItem;
using platform::parse_accelerator;
using platform::PlatformValues;
using platform::PredefinedItem;

namespace {

// The title as the desktop of `values` marks it: mnemonics on desktops read by the keyboard.
const char* title_text(PredefinedItem item, bool mnemonics) {
  switch (item) {
    case PredefinedItem::About:
      return mnemonics ? i18n::tr("&About ") : i18n::tr("About ");
    case PredefinedItem::Services:
      return i18n::tr("Services");
    case PredefinedItem::Hide:
      return i18n::tr("Hide ");
    case PredefinedItem::HideOthers:
      return i18n::tr("Hide Others");
    case PredefinedItem::ShowAll:
      return i18n::tr("Show All");
    case PredefinedItem::Quit:
      return mnemonics ? i18n::tr("&Quit ") : i18n::tr("Quit ");
    case PredefinedItem::CloseWindow:
      return i18n::tr("C&lose Window");
    case PredefinedItem::Undo:
      return mnemonics ? i18n::tr("&Undo") : i18n::tr("Undo");
    case PredefinedItem::Redo:
      return mnemonics ? i18n::tr("&Redo") : i18n::tr("Redo");
    case PredefinedItem::Cut:
      return i18n::tr("Cu&t");
    case PredefinedItem::Copy:
      return i18n::tr("&Copy");
    case PredefinedItem::Paste:
      return i18n::tr("&Paste");
    case PredefinedItem::SelectAll:
      return i18n::tr("Select &All");
    case PredefinedItem::Minimize:
      return i18n::tr("&Minimize");
    case PredefinedItem::Maximize:
      return mnemonics ? i18n::tr("&Zoom") : i18n::tr("Zoom");
    case PredefinedItem::Fullscreen:
      return mnemonics ? i18n::tr("Toggle &Full Screen") : i18n::tr("Toggle Full Screen");
    case PredefinedItem::BringAllToFront:
      return i18n::tr("Bring All to Front");
    case PredefinedItem::Print:
      return i18n::tr("&Print…");
    case PredefinedItem::Find:
      return i18n::tr("&Find…");
    case PredefinedItem::Separator:
      return "";
  }
  return "";
}

}  // namespace

std::string predefined_title(PredefinedItem item, const std::string& app_name,
                             const PlatformValues& values) {
  std::string text = title_text(item, values.keyboard_menus);
  const bool named =
      item == PredefinedItem::About || item == PredefinedItem::Hide || item == PredefinedItem::Quit;
  if (!named) return text;
  text += app_name;
  auto begin = text.find_first_not_of(' ');
  auto end = text.find_last_not_of(' ');
  return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

std::optional<Accelerator> predefined_accelerator(PredefinedItem item,
                                                  const PlatformValues& values) {
  auto shortcut = [&]() -> std::optional<std::string_view> {
    switch (item) {
      case PredefinedItem::Hide:
        return "CmdOrCtrl+H";
      case PredefinedItem::HideOthers:
        return "CmdOrCtrl+Alt+H";
      case PredefinedItem::Quit:
        return "CmdOrCtrl+Q";
      case PredefinedItem::CloseWindow:
        return "CmdOrCtrl+W";
      case PredefinedItem::Undo:
        return "CmdOrCtrl+Z";
      case PredefinedItem::Redo:
        return "CmdOrCtrl+Shift+Z";
      case PredefinedItem::Cut:
        return "CmdOrCtrl+X";
      case PredefinedItem::Copy:
        return "CmdOrCtrl+C";
      case PredefinedItem::Paste:
        return "CmdOrCtrl+V";
      case PredefinedItem::SelectAll:
        return "CmdOrCtrl+A";
      case PredefinedItem::Minimize:
        return "CmdOrCtrl+M";
      case PredefinedItem::Fullscreen:
        return values.fullscreen_accelerator;
      case PredefinedItem::Print:
        return "CmdOrCtrl+P";
      case PredefinedItem::Find:
        return "CmdOrCtrl+F";
      default:
        return std::nullopt;
    }
  }();
  return shortcut ? parse_accelerator(*shortcut) : std::nullopt;
}

namespace {

bool exists_on(PredefinedItem item, const platform::PlatformValues& values) {
  const bool hiding = item == PredefinedItem::Services || item == PredefinedItem::Hide ||
                      item == PredefinedItem::HideOthers;
  return !hiding || values.services_and_hiding;
}

bool is_separator(const MenuItem& item) {
  return item.kind == MenuItem::Kind::Predefined && item.predefined == PredefinedItem::Separator;
}

std::vector<MenuItem> resolve(std::vector<MenuItem> items, const std::string& app_name,
                              const platform::PlatformValues& values) {
  std::vector<MenuItem> out;
  bool last_was_separator = true;  // no leading or doubled separators once items are left out
  for (auto& item : items) {
    if (item.kind == MenuItem::Kind::Predefined && !exists_on(item.predefined, values)) continue;
    const bool separator = is_separator(item);
    if (separator && last_was_separator) continue;
    last_was_separator = separator;
    if (item.kind == MenuItem::Kind::Predefined && !separator) {
      if (item.text.empty()) {
        const bool named = item.predefined == PredefinedItem::About && item.about.name;
        item.text = predefined_title(item.predefined, named ? *item.about.name : app_name, values);
      }
      if (!item.accelerator) item.accelerator = predefined_accelerator(item.predefined, values);
    }
    item.items = resolve(std::move(item.items), app_name, values);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

platform::Menu for_platform(platform::Menu menu, const std::string& app_name,
                            const platform::PlatformValues& values) {
  menu.items = resolve(std::move(menu.items), app_name, values);
  return menu;
}

}  // namespace ombrel::menu

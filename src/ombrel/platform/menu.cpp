#include "ombrel/platform/menu.h"

namespace ombrel::platform {

const MenuItem* find_menu_item(const std::vector<MenuItem>& items, const std::string& id) {
  for (const auto& item : items) {
    if (item.id == id) return &item;
    if (const auto* found = find_menu_item(item.items, id)) return found;
  }
  return nullptr;
}

std::string menu_display_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out.push_back('&');
        ++i;
      }
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace ombrel::platform

namespace ombrel::platform {

std::string predefined_title(PredefinedItem item, const std::string& app_name) {
  auto with_name = [&](std::string prefix) {
    std::string text = prefix + app_name;
    auto begin = text.find_first_not_of(' ');
    auto end = text.find_last_not_of(' ');
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
  };
  switch (item) {
    case PredefinedItem::About:
      return with_name("About ");
    case PredefinedItem::Services:
      return "Services";
    case PredefinedItem::Hide:
      return with_name("Hide ");
    case PredefinedItem::HideOthers:
      return "Hide Others";
    case PredefinedItem::ShowAll:
      return "Show All";
    case PredefinedItem::Quit:
      return with_name("Quit ");
    case PredefinedItem::CloseWindow:
      return "C&lose Window";
    case PredefinedItem::Undo:
      return "Undo";
    case PredefinedItem::Redo:
      return "Redo";
    case PredefinedItem::Cut:
      return "Cu&t";
    case PredefinedItem::Copy:
      return "&Copy";
    case PredefinedItem::Paste:
      return "&Paste";
    case PredefinedItem::SelectAll:
      return "Select &All";
    case PredefinedItem::Minimize:
      return "&Minimize";
    case PredefinedItem::Maximize:
      return "Zoom";
    case PredefinedItem::Fullscreen:
      return "Toggle Full Screen";
    case PredefinedItem::BringAllToFront:
      return "Bring All to Front";
    case PredefinedItem::Separator:
      return "";
  }
  return "";
}

std::optional<std::string> predefined_accelerator(PredefinedItem item) {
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
      return "Ctrl+CmdOrCtrl+F";
    default:
      return std::nullopt;
  }
}

}  // namespace ombrel::platform

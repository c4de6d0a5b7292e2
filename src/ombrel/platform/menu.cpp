/*
 * Looks up items in menu trees, turns marked titles into display text, checks system image names
 * and parses shortcut text. A shortcut is split at "+": each part but the last must be a modifier,
 * which sets a flag, and the last becomes a key code. Any part that is not recognised makes the
 * whole parse answer nullopt, so no partial shortcut gets out. Nothing here keeps state between
 * calls.
 */
#include "ombrel/platform/menu.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace ombrel::platform {

// Depth first, each item before its children, so the first match in menu order wins when ids
// repeat. The pointer refers into the caller's vectors and lasts only while they are neither
// changed nor destroyed.
const MenuItem* find_menu_item(const std::vector<MenuItem>& items, const std::string& id) {
  for (const auto& item : items) {
    if (item.id == id) return &item;
    if (const auto* found = find_menu_item(item.items, id)) return found;
  }
  return nullptr;
}

// Each lone "&" is dropped, also at the end of the text, and a pair gives one: "Save && E&xit"
// shows as "Save & Exit".
std::string menu_display_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out.push_back('&');
        // Skips the second "&" of the pair, which would otherwise be read as a marker of its own.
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

const std::array<std::string_view, 56> kNativeIcons = {
    "Add",
    "Advanced",
    "Bluetooth",
    "Bookmarks",
    "Caution",
    "ColorPanel",
    "ColumnView",
    "Computer",
    "EnterFullScreen",
    "Everyone",
    "ExitFullScreen",
    "FlowView",
    "Folder",
    "FolderBurnable",
    "FolderSmart",
    "FollowLinkFreestanding",
    "FontPanel",
    "GoLeft",
    "GoRight",
    "Home",
    "IChatTheater",
    "IconView",
    "Info",
    "InvalidDataFreestanding",
    "LeftFacingTriangle",
    "ListView",
    "LockLocked",
    "LockUnlocked",
    "MenuMixedState",
    "MenuOnState",
    "MobileMe",
    "MultipleDocuments",
    "Network",
    "Path",
    "PreferencesGeneral",
    "QuickLook",
    "RefreshFreestanding",
    "Refresh",
    "Remove",
    "RevealFreestanding",
    "RightFacingTriangle",
    "Share",
    "Slideshow",
    "SmartBadge",
    "StatusAvailable",
    "StatusNone",
    "StatusPartiallyAvailable",
    "StatusUnavailable",
    "StopProgressFreestanding",
    "StopProgress",
    "TrashEmpty",
    "TrashFull",
    "User",
    "UserAccounts",
    "UserGroup",
    "UserGuest",
};

// The match is exact, case included: "Home" is found, "home" is not.
bool is_native_icon(std::string_view name) {
  return std::find(kNativeIcons.begin(), kNativeIcons.end(), name) != kNativeIcons.end();
}

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // above 127 can be where char is signed.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Keys other than letters, digits and F1-F24, by their lower-case names and aliases.
constexpr std::pair<std::string_view, std::string_view> kNamedKeys[] = {
    {"space", "Space"},
    {"enter", "Enter"},
    {"return", "Enter"},
    {"tab", "Tab"},
    {"backspace", "Backspace"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"arrowup", "ArrowUp"},
    {"up", "ArrowUp"},
    {"arrowdown", "ArrowDown"},
    {"down", "ArrowDown"},
    {"arrowleft", "ArrowLeft"},
    {"left", "ArrowLeft"},
    {"arrowright", "ArrowRight"},
    {"right", "ArrowRight"},
    {"minus", "Minus"},
    {"-", "Minus"},
    {"equal", "Equal"},
    {"=", "Equal"},
    {"plus", "Equal"},
    {"comma", "Comma"},
    {",", "Comma"},
    {"period", "Period"},
    {".", "Period"},
    {"slash", "Slash"},
    {"/", "Slash"},
    {"backslash", "Backslash"},
    {"\\", "Backslash"},
    {"semicolon", "Semicolon"},
    {";", "Semicolon"},
    {"quote", "Quote"},
    {"'", "Quote"},
    {"backquote", "Backquote"},
    {"`", "Backquote"},
    {"bracketleft", "BracketLeft"},
    {"[", "BracketLeft"},
    {"bracketright", "BracketRight"},
    {"]", "BracketRight"},
};

// Expects a trimmed part. Single characters, the long forms and F-keys are worked out by rule; the
// rest comes from kNamedKeys.
std::optional<std::string> key_code(std::string_view part) {
  const std::string name = lower(part);
  if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) {
    return "Key" + std::string(1, static_cast<char>(std::toupper(name[0])));
  }
  if (name.size() == 1 && std::isdigit(static_cast<unsigned char>(name[0]))) {
    return "Digit" + name;
  }
  if (name.size() == 4 && name.starts_with("key") &&
      std::isalpha(static_cast<unsigned char>(name[3]))) {
    // "KeyZ" arrives as "keyz" and recurses once with "z", giving "KeyZ" again.
    return key_code(name.substr(3));
  }
  if (name.size() == 6 && name.starts_with("digit") &&
      std::isdigit(static_cast<unsigned char>(name[5]))) {
    return key_code(name.substr(5));
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
      name[1] != '0') {
    // At most two digits remain, so std::stoi can neither throw nor overflow. "F25" is refused
    // below; "F0" and "F05" never get here.
    const int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
    return std::nullopt;
  }
  for (const auto& [alias, code] : kNamedKeys) {
    if (name == alias) return std::string(code);
  }
  return std::nullopt;
}

// Answers false and leaves `out` untouched for an unknown name. A repeated modifier just sets its
// flag again.
bool apply_modifier(std::string_view part, Accelerator& out) {
  const std::string name = lower(part);
  if (name == "cmdorctrl" || name == "commandorcontrol" || name == "cmdorcontrol" ||
      name == "commandorctrl") {
    // Kept apart from `control`: "Ctrl+CmdOrCtrl+F" sets both flags.
    out.primary = true;
  } else if (name == "ctrl" || name == "control") {
    out.control = true;
  } else if (name == "alt" || name == "option") {
    out.alt = true;
  } else if (name == "shift") {
    out.shift = true;
  } else if (name == "cmd" || name == "command" || name == "super" || name == "meta") {
    out.super = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator out;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('+', start);
    // The parts are views into `text`. Empty ones are kept, because the plus-key check below
    // depends on them.
    parts.push_back(trim(text.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // A trailing "+" after a "+" separator names the plus key ("Ctrl++").
  if (parts.size() >= 3 && parts.back().empty() && parts[parts.size() - 2].empty()) {
    // "Ctrl++" splits into "Ctrl", "" and ""; the two empty parts become the one key "plus", whose
    // code is "Equal".
    parts.pop_back();
    parts.back() = "plus";
  }
  // Stops before the last part, so "Ctrl+Shift" fails: "Shift" is then looked up as a key.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!apply_modifier(parts[i], out)) return std::nullopt;
  }
  auto key = key_code(parts.back());
  if (!key) return std::nullopt;
  out.key = std::move(*key);
  return out;
}

}  // namespace ombrel::platform

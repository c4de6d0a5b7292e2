/*
 * Checks how a menu description is adapted to a desktop: which shortcut a predefined item gets,
 * and which items and titles `for_platform` leaves in a whole menu. The platform is passed as an
 * argument, so the macOS and Linux results are both checked on whatever system runs the tests,
 * without a toolkit or application.
 */
#include "ombrel/menu/native_menu.h"

#include <gmock/gmock.h>

namespace ombrel::menu {
namespace {

using platform::Accelerator;
using platform::kLinux;
using platform::kMacos;
using platform::MenuItem;
using platform::PredefinedItem;

// Empty text leaves the title to `for_platform`; text given here, like "Leave" for Quit, is kept.
MenuItem predefined(PredefinedItem kind, std::string text = {}) {
  MenuItem item;
  item.kind = MenuItem::Kind::Predefined;
  item.predefined = kind;
  item.text = std::move(text);
  return item;
}

std::vector<std::string> titles(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    // The kind is tested as well, because `predefined` is a field of every MenuItem and only
    // counts for the Predefined kind.
    out.push_back(item.predefined == PredefinedItem::Separator &&
                          item.kind == MenuItem::Kind::Predefined
                      ? "-"
                      : item.text);
  }
  return out;
}

TEST(PredefinedItems, FullscreenFollowsTheDesktopsConvention) {
  auto keys = [](std::string key, bool primary, bool control) {
    Accelerator out;
    out.key = std::move(key);
    out.primary = primary;
    out.control = control;
    return out;
  };
  EXPECT_EQ(predefined_accelerator(PredefinedItem::Fullscreen, kMacos), keys("KeyF", true, true));
  EXPECT_EQ(predefined_accelerator(PredefinedItem::Fullscreen, kLinux), keys("F11", false, false));
  EXPECT_EQ(predefined_accelerator(PredefinedItem::Copy, kLinux), keys("KeyC", true, false));
  EXPECT_EQ(predefined_accelerator(PredefinedItem::Maximize, kLinux), std::nullopt);
}

// The application submenu of the default menu, as each desktop shows it.
TEST(ForPlatform, LeavesOutWhatTheDesktopLacksAndCollapsesTheSeparatorsLeft) {
  MenuItem about = predefined(PredefinedItem::About);
  // This name wins over the application name in the About title: "About Probe", while Hide still
  // becomes "Hide Varnek".
  about.about.name = "Probe";
  MenuItem application;
  application.kind = MenuItem::Kind::Submenu;
  application.text = "Varnek";
  application.items = {about,
                       predefined(PredefinedItem::Separator),
                       predefined(PredefinedItem::Services),
                       predefined(PredefinedItem::Separator),
                       predefined(PredefinedItem::Hide),
                       predefined(PredefinedItem::HideOthers),
                       predefined(PredefinedItem::Separator),
                       predefined(PredefinedItem::Quit, "Leave")};
  const platform::Menu menu{"m", {application}};

  const auto linux_menu = for_platform(menu, "Varnek", kLinux);
  // Linux drops Services, Hide and HideOthers, which leaves three separators in a row between
  // About and Quit; they collapse into one. The generated title gets a "&" mnemonic here but not
  // on macOS.
  EXPECT_THAT(titles(linux_menu.items[0].items),
              ::testing::ElementsAre("&About Probe", "-", "Leave"));
  EXPECT_EQ(linux_menu.items[0].text, "Varnek");

  const auto mac_menu = for_platform(menu, "Varnek", kMacos);
  EXPECT_THAT(titles(mac_menu.items[0].items),
              ::testing::ElementsAre("About Probe", "-", "Services", "-", "Hide Varnek",
                                     "Hide Others", "-", "Leave"));
  // macOS keeps all eight entries, so index 4 is Hide.
  EXPECT_EQ(mac_menu.items[0].items[4].accelerator, platform::parse_accelerator("CmdOrCtrl+H"));
}

}  // namespace
}  // namespace ombrel::menu

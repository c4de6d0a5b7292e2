/*
 * Chooses predefined menu items and checks which ones the program carries out itself and which it
 * leaves to the platform. `choose` runs a whole application and collects, through an observer
 * plugin, the run events in the order they arrive. Other tests call `perform_predefined` on a bare
 * headless toolkit, where true means the item was dealt with, even if there was no window to act
 * on, and false means it is the platform's own action.
 */
#include "ombrel/menu/predefined_actions.h"

#include <gmock/gmock.h>

#include "support/test_app.h"

namespace ombrel {
namespace {

using platform::PredefinedItem;
using ::testing::ElementsAre;
using testing::product_context_json;
using testing::TestApp;

// Runs the product application, chooses `item` in the main window once it is set up, and
// returns the run events the plugins saw (window events by kind) with the exit status.
struct Chosen {
  std::vector<std::string> events;
  int status = -1;
  bool hidden = false;
};

Chosen choose(PredefinedItem item, bool page_stays = false) {
  // Shared between the observer's callback, which keeps its own reference, and this function,
  // which reads the list after the run.
  auto events = std::make_shared<std::vector<std::string>>();
  TestApp app(product_context_json(), [&](AppBuilder& builder) {
    PluginBuilder observer("observer");
    observer.on_event([events](const AppHandle&, const RunEvent& event) {
      if (std::holds_alternative<run_event::ExitRequested>(event))
        events->push_back("exit requested");
      if (std::holds_alternative<run_event::Exit>(event)) events->push_back("exit");
      if (std::holds_alternative<run_event::MenuEvent>(event)) events->push_back("menu event");
      if (const auto* window = std::get_if<run_event::WindowEvent>(&event)) {
        // Only these two window events are recorded. Others are dropped, so they cannot disturb
        // the exact lists the tests compare.
        if (window->event.kind == platform::WindowEvent::Kind::CloseRequested) {
          events->push_back("close requested");
        }
        if (window->event.kind == platform::WindowEvent::Kind::Destroyed) {
          events->push_back("destroyed");
        }
      }
    });
    builder.plugin(observer.try_build().value());
  });
  auto* toolkit = &app.toolkit();
  // Posted before `run`, so the event loop carries it out; the choice needs a window to exist, as
  // it takes the first one.
  toolkit->post([toolkit, item, page_stays] {
    if (page_stays) {
      for (const auto& [id, _] : toolkit->webviews()) toolkit->set_page_stays(id, true);
    }
    toolkit->choose_predefined_item(toolkit->windows().begin()->first, item);
    // Ends a run that the choice did not end, as with Hide. Terminate is posted instead of called
    // directly, so that work the choice has already queued can go first.
    if (!toolkit->exited()) toolkit->post([toolkit] { toolkit->terminate(); });
  });
  Chosen chosen;
  chosen.status = app.app().run({});
  chosen.events = *events;
  chosen.hidden = !toolkit->app_record().visible;
  return chosen;
}

TEST(PredefinedItems, QuitEndsTheApplicationWithoutAnExitRequest) {
  auto chosen = choose(PredefinedItem::Quit);
  EXPECT_EQ(chosen.status, 0);
  EXPECT_THAT(chosen.events, ElementsAre("exit"));
}

TEST(PredefinedItems, CloseWindowClosesTheWindowItWasChosenInAsItsCloseButtonDoes) {
  auto chosen = choose(PredefinedItem::CloseWindow);
  EXPECT_EQ(chosen.status, 0);
  // Closing the only window takes the longer way out: the window is asked and destroyed, and then
  // the application asks to exit. Quit above goes straight to "exit".
  EXPECT_THAT(chosen.events, ElementsAre("close requested", "destroyed", "exit requested", "exit"));
}

// The user answered Stay to the page's question: nothing closes, the program runs on (until
// the test's own terminate).
TEST(PredefinedItems, QuitAndCloseWindowKeepAPageTheUserStaysOn) {
  EXPECT_THAT(choose(PredefinedItem::Quit, true).events, ElementsAre("exit"));
  // The close is still requested, but the page's answer comes before the window is destroyed, so
  // "destroyed" and "exit requested" are missing.
  EXPECT_THAT(choose(PredefinedItem::CloseWindow, true).events,
              ElementsAre("close requested", "exit"));
}

TEST(PredefinedItems, HideHidesTheApplicationWhichKeepsRunning) {
  auto chosen = choose(PredefinedItem::Hide);
  EXPECT_TRUE(chosen.hidden);
  EXPECT_THAT(chosen.events, ElementsAre("exit"));
}

TEST(PredefinedItems, MinimizeMaximizeAndFullscreenActOnTheWindowTheyWereChosenIn) {
  platform::headless::HeadlessToolkit toolkit;
  const auto window = *toolkit.create_window({});
  // Asks the toolkit again on each call, so every check sees the state after the latest action.
  auto state = [&] { return *toolkit.window_state(window); };
  EXPECT_TRUE(menu::perform_predefined(toolkit, window, PredefinedItem::Maximize));
  EXPECT_TRUE(state().maximized);
  // Maximize is a toggle: choosing it on a maximized window restores it.
  EXPECT_TRUE(menu::perform_predefined(toolkit, window, PredefinedItem::Maximize));
  EXPECT_FALSE(state().maximized);
  EXPECT_TRUE(menu::perform_predefined(toolkit, window, PredefinedItem::Fullscreen));
  EXPECT_TRUE(state().fullscreen);
  EXPECT_TRUE(menu::perform_predefined(toolkit, window, PredefinedItem::Minimize));
  EXPECT_TRUE(state().minimized);
  // Chosen in no window: nothing to act on, and still not the platform's.
  EXPECT_TRUE(menu::perform_predefined(toolkit, std::nullopt, PredefinedItem::Maximize));
}

TEST(PredefinedItems, EveryOtherItemIsThePlatformsOwnAction) {
  platform::headless::HeadlessToolkit toolkit;
  for (auto item : {PredefinedItem::Copy, PredefinedItem::About, PredefinedItem::ShowAll,
                    PredefinedItem::Undo}) {
    EXPECT_FALSE(menu::perform_predefined(toolkit, std::nullopt, item));
  }
  // An item answered with false must also have had no effect here: the toolkit has not exited and
  // the application is still visible.
  EXPECT_FALSE(toolkit.exited());
  EXPECT_TRUE(toolkit.app_record().visible);
}

}  // namespace
}  // namespace ombrel

/*
 * Builds applications on the headless toolkit and checks plugin assembly, the order of events and
 * clean-up, and the default menu. Tests hook in through the function given to TestApp, which adds
 * plugins or a setup step to the builder, and then compare the collected lists in order. Since
 * run() returns only when the loop ends, each test that runs it arranges for a posted task to
 * close the window or terminate the toolkit. The menu tests never enter the loop.
 */
#include "ombrel/app/app.h"

#include <gmock/gmock.h>

#include <map>

#include "ombrel/app/core_plugins.h"
#include "ombrel/base/embedded.h"
#include "ombrel/menu/default_menu.h"
#include "ombrel/menu/native_menu.h"
#include "support/matchers.h"
#include "support/test_app.h"

// Makes the embedded loading page available as kLoadingPageBr(), which the failing-setup test
// passes to create_context().
OMBREL_EMBEDDED(kLoadingPageBr)

namespace ombrel {
namespace {

using ::testing::ElementsAre;
using testing::product_context_json;
using testing::TestApp;

std::vector<std::string> names(const PluginStore& store) {
  std::vector<std::string> out;
  for (const auto& plugin : store.plugins()) out.push_back(plugin->name());
  return out;
}

// Plugins added through the builder come first, in the order they were added, and the core ones
// follow. Each setup gets the settings under its plugin's own name: null for "shell", which has
// none, and an object for "updater".
TEST(AppBuilder, AssemblesThePluginStoreInOrderAndRunsEachSetupOnce) {
  std::map<std::string, Json> settings_seen;
  auto counted = [&](std::string name) {
    PluginBuilder builder(name);
    // The name is captured by value because this lambda outlives the call to counted(), while the
    // map is captured by reference and has to outlive the build.
    builder.setup([&, name](const AppHandle&, const Json& settings) -> Result<void> {
      // The map also serves as the once-only check, since a second run would find its own key.
      EXPECT_FALSE(settings_seen.contains(name));
      settings_seen[name] = settings;
      return {};
    });
    return builder.try_build().value();
  };
  TestApp app(product_context_json(), [&](AppBuilder& builder) {
    builder.plugin(counted("shell")).plugin(counted("updater"));
  });
  auto order = app.handle().manager().with_plugins([](PluginStore& store) { return names(store); });
  EXPECT_THAT(order, ElementsAre("shell", "updater", "path", "event", "window", "webview", "app",
                                 "resources", "image", "menu", "__OMBREL_CHANNEL__"));
  ASSERT_EQ(settings_seen.size(), 2u);
  EXPECT_TRUE(settings_seen["shell"].is_null());
  EXPECT_EQ(settings_seen["updater"]["endpoints"][0], "https://app.varnek.io/api/desktop/update");
  EXPECT_TRUE(settings_seen["updater"].contains("pubkey"));
  EXPECT_EQ(app.handle().manager().webviews.invoke_key.size(), 20u);
}

TEST(AppBuilder, APluginThatFailsItsSetupEndsTheBuild) {
  auto context = config::create_context(product_context_json().dump(), {kLoadingPageBr(), {}});
  // Uses the builder directly instead of TestApp, so that the result of build() can be examined as
  // an error.
  auto builder = AppBuilder::create().value();
  PluginBuilder failing("shell");
  failing.setup([](const AppHandle&, const Json&) -> Result<void> { return fail("no scope"); });
  builder.plugin(failing.try_build().value());
  auto app =
      builder.build(std::move(*context), std::make_unique<platform::headless::HeadlessToolkit>());
  EXPECT_THAT(app, FailsWith("failed to initialize plugin `shell`: no scope"));
}

// Shared by the plugin's callback and the resources, so a destructor that runs late still has a
// list to write to.
struct Recorded {
  std::vector<std::string> events;
};

// A resource whose release is recorded.
struct NamedResource : Resource {
  NamedResource(std::shared_ptr<Recorded> log, std::string name) : log(log), label(name) {}
  ~NamedResource() override { log->events.push_back("release " + label); }
  std::shared_ptr<Recorded> log;
  std::string label;
};

// Closing the window first drops the resources of the window and its web view, and only then leads
// to the exit request. The application's own resource outlives the exit event, so handlers of that
// event can still use it.
TEST(App, ClosingTheOnlyWindowExitsWithStatus0AfterOneCleanUpInOrder) {
  auto log = std::make_shared<Recorded>();
  TestApp app(product_context_json(), [&](AppBuilder& builder) {
    PluginBuilder observer("observer");
    observer.on_event([log](const AppHandle& handle, const RunEvent& event) {
      // At Ready the configured window already exists, so it can be given resources. The tables
      // hold the only references, which makes each destructor mark the moment its table lets go.
      if (std::holds_alternative<run_event::Ready>(event)) {
        auto& manager = handle.manager();
        manager.resources.add_shared(std::make_shared<NamedResource>(log, "app"));
        handle.get_window("main")->resources().add_shared(
            std::make_shared<NamedResource>(log, "window"));
        handle.get_webview("main")->resources().add_shared(
            std::make_shared<NamedResource>(log, "webview"));
      }
      if (std::holds_alternative<run_event::ExitRequested>(event))
        log->events.push_back("exit requested");
      if (std::holds_alternative<run_event::Exit>(event)) log->events.push_back("exit");
      if (const auto* window = std::get_if<run_event::WindowEvent>(&event)) {
        if (window->event.kind == platform::WindowEvent::Kind::Destroyed) {
          log->events.push_back("destroyed " + window->label);
        }
      }
    });
    builder.plugin(observer.try_build().value());
  });
  auto* toolkit = &app.toolkit();
  // Queued before run(), so it is carried out once the loop is going.
  toolkit->post([toolkit] {
    ASSERT_EQ(toolkit->windows().size(), 1u);
    toolkit->close_window(toolkit->windows().begin()->first);
  });
  EXPECT_EQ(app.app().run({}), 0);
  EXPECT_THAT(log->events, ElementsAre("destroyed main", "release window", "release webview",
                                       "exit requested", "exit", "release app"));
  // The handle still answers after the loop has ended, but the closed window is no longer found.
  EXPECT_EQ(app.handle().get_window("main"), nullptr);
}

TEST(App, AWindowWhoseCreateFlagIsOffIsNotCreatedAndSetupRunsAfterTheWindow) {
  auto context = product_context_json();
  // A copy of the first window's settings that differs only in its label and the flag, so nothing
  // else can explain why it is not created.
  auto second = context["app"]["windows"][0];
  second["label"] = "later";
  second["create"] = false;
  context["app"]["windows"].push_back(second);
  bool window_existed_at_setup = false;
  TestApp app(context, [&](AppBuilder& builder) {
    builder.setup([&](App& app) -> Result<void> {
      window_existed_at_setup = app.handle().get_window("main") != nullptr;
      // Ends the loop once it runs; without this, run() would keep waiting with the window open.
      app.handle().toolkit().post([&toolkit = app.handle().toolkit()] { toolkit.terminate(); });
      return {};
    });
  });
  EXPECT_EQ(app.app().run({}), 0);
  EXPECT_TRUE(window_existed_at_setup);
  // Two windows are configured and one exists, so "later" was not created.
  EXPECT_EQ(app.toolkit().windows().size(), 1u);
}

TEST(App, AMenuEventReachesPluginsBeforeTheRunCallback) {
  std::vector<std::string> seen;
  TestApp app(product_context_json(), [&](AppBuilder& builder) {
    PluginBuilder observer("observer");
    observer.on_event([&](const AppHandle&, const RunEvent& event) {
      if (auto* menu = std::get_if<run_event::MenuEvent>(&event))
        seen.push_back("plugin " + menu->id);
    });
    builder.plugin(observer.try_build().value());
  });
  auto* toolkit = &app.toolkit();
  toolkit->post([toolkit] {
    // The item is activated and the loop ended within the same task; the event still has to reach
    // both observers.
    toolkit->activate_menu_item("item-1");
    toolkit->terminate();
  });
  app.app().run([&](const AppHandle&, const RunEvent& event) {
    if (auto* menu = std::get_if<run_event::MenuEvent>(&event))
      seen.push_back("callback " + menu->id);
  });
  EXPECT_THAT(seen, ElementsAre("plugin item-1", "callback item-1"));
}

// Shows a separator as "-" and other items by their raw text, with the "&" that marks the keyboard
// letter left in.
std::vector<std::string> titles_of(const std::vector<platform::MenuItem>& items) {
  std::vector<std::string> titles;
  for (const auto& item : items) {
    const bool separator = item.kind == platform::MenuItem::Kind::Predefined &&
                           item.predefined == platform::PredefinedItem::Separator;
    titles.push_back(separator ? "-" : item.text);
  }
  return titles;
}

// The menu the application installs, as this desktop (the Linux column) shows it: read by the
// keyboard, About under Help, nothing that hides the application.
TEST(DefaultMenu, HasTheSixSubmenusLaidOutForTheKeyboard) {
  TestApp app(product_context_json());
  // Read without calling run(): the menu is already installed when the application has been built.
  const auto& menu = app.toolkit().application_menu();
  ASSERT_TRUE(menu);
  EXPECT_THAT(titles_of(menu->items),
              ElementsAre("Varnek", "&File", "&Edit", "&View", "&Window", "&Help"));
  // The Window and Help submenus are known by fixed ids, so they can be found whatever their
  // titles say.
  EXPECT_EQ(menu->items[4].id, "__ombrel_window_menu__");
  EXPECT_EQ(menu->items[5].id, "__ombrel_help_menu__");
  EXPECT_THAT(titles_of(menu->items[0].items), ElementsAre("&Quit Varnek"));
  EXPECT_THAT(titles_of(menu->items[1].items), ElementsAre("&Print…", "-", "C&lose Window"));
  // Compared in parsed form, so the test does not depend on how an accelerator is stored.
  EXPECT_EQ(menu->items[1].items[0].accelerator, platform::parse_accelerator("CmdOrCtrl+P"));
  EXPECT_THAT(titles_of(menu->items[2].items),
              ElementsAre("&Undo", "&Redo", "-", "Cu&t", "&Copy", "&Paste", "Select &All", "-",
                          "&Find…"));
  EXPECT_EQ(menu->items[2].items.back().accelerator, platform::parse_accelerator("CmdOrCtrl+F"));
  EXPECT_THAT(titles_of(menu->items[5].items), ElementsAre("&About Varnek"));
  const auto& about = menu->items[5].items[0];
  EXPECT_EQ(about.predefined, platform::PredefinedItem::About);
  EXPECT_EQ(about.about.name, "Varnek");
  EXPECT_EQ(about.about.version, "1.3.0");
  // A single "&" only marks the letter after it and is dropped, while "&&" stands for one visible
  // "&".
  EXPECT_EQ(platform::menu_display_text("C&lose Window"), "Close Window");
  EXPECT_EQ(platform::menu_display_text("Fish && Chips"), "Fish & Chips");
}

// The macOS column keeps the application menu as the system has it, and an empty Help menu.
TEST(DefaultMenu, OnMacosTheApplicationMenuHoldsAbout) {
  // Both functions take the platform as an argument, so the macOS layout can be checked without an
  // application and on another system.
  const auto menu = menu::for_platform(menu::default_menu("Varnek", "1.3.0", platform::kMacos),
                                       "Varnek", platform::kMacos);
  EXPECT_THAT(titles_of(menu.items),
              ElementsAre("Varnek", "File", "Edit", "View", "Window", "Help"));
  EXPECT_THAT(titles_of(menu.items[0].items),
              ElementsAre("About Varnek", "-", "Services", "-", "Hide Varnek", "Hide Others", "-",
                          "Quit Varnek"));
  // Unlike on Linux there is no Print entry here, and Edit below ends without Find. Ordinary items
  // keep their "&" although the submenu titles have none.
  EXPECT_THAT(titles_of(menu.items[1].items), ElementsAre("C&lose Window"));
  EXPECT_THAT(titles_of(menu.items[2].items),
              ElementsAre("Undo", "Redo", "-", "Cu&t", "&Copy", "&Paste", "Select &All"));
  EXPECT_TRUE(menu.items[5].items.empty());
}

}  // namespace
}  // namespace ombrel

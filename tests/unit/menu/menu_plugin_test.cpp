/*
 * Drives the menu plugin through its commands, the way a page would: a request goes out as JSON
 * from the webview `main`, and the reply is a string starting with "ok " or "error ". Creating a
 * menu or item answers with a resource id and the item's own id, and later commands name the
 * object by that resource id, mostly together with its kind. Results are checked in two ways: by
 * listing a menu through the plugin, or by popping it up and reading what the test toolkit
 * recorded. GoogleTest builds a new fixture for each test, so resource ids and toolkit records do
 * not carry over.
 */
#include "ombrel/menu/menu_plugin.h"

#include <gmock/gmock.h>

#include "ombrel/menu/menu_entry.h"
#include "support/test_app.h"
#include "support/matchers.h"

namespace ombrel::menu {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Short names as `call` takes them. `context` puts the plugin prefix before each, so "new" becomes
// "plugin:menu|new", the same string that `call` sends. Every command the tests use is listed.
constexpr const char* kCommands[] = {
    "new", "create_default", "append", "prepend", "insert", "remove", "remove_at", "items", "get",
    "popup", "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp", "text", "set_text", "is_enabled", "set_enabled",
    "set_accelerator", "is_checked", "set_checked", "set_icon"};

class MenuPlugin : public ::testing::Test {
 protected:
  MenuPlugin() : app(context()), main(app.open("main")) {}

  static Json context() {
    std::vector<std::string> commands;
    for (const char* name : kCommands) commands.push_back(std::string("plugin:menu|") + name);
    return ombrel::testing::local_context(commands);
  }

  // Returns the raw reply, refusals included. Tests that expect an error compare this string
  // directly instead of going through `ok`.
  std::string call(const std::string& command, const Json& payload) {
    return app.call_local(*main, "plugin:menu|" + command, payload);
  }

  // The JSON answer of a call that must succeed.
  Json ok(const std::string& command, const Json& payload) {
    // A refusal is recorded as a failure but does not stop the test, because GoogleTest's ASSERT
    // macros cannot be used in a function that returns a value. The caller then gets a null Json.
    // `rfind` with position 0 is a prefix test, and `substr(3)` drops "ok ", so "ok true" parses
    // as true.
    auto reply = call(command, payload);
    EXPECT_EQ(reply.rfind("ok ", 0), 0u) << command << ": " << reply;
    return reply.rfind("ok ", 0) == 0 ? Json::parse(reply.substr(3)) : Json();
  }

  // [rid, id] of a new menu or item.
  Json make(const char* kind, const Json& options, int channel = 1) {
    // The handler is the text form of a channel, for example "__CHANNEL__:1". Tests that never
    // activate an item can leave the number at 1.
    return ok("new", {{"kind", kind}, {"options", options},
                      {"handler", "__CHANNEL__:" + std::to_string(channel)}});
  }

  std::vector<std::string> ids(const Json& menu) {
    std::vector<std::string> out;
    // An entry is [rid, id, kind]. The rid is left out because it differs from one listing to the
    // next, so an item reads as "a:MenuItem". Only a resource of kind Menu can be listed here, and
    // only its direct children appear.
    for (const auto& item : ok("items", {{"rid", menu[0]}, {"kind", "Menu"}})) {
      out.push_back(item[1].get<std::string>() + ":" + item[2].get<std::string>());
    }
    return out;
  }

  // What the toolkit was last asked to show as a context menu.
  platform::Menu shown(const Json& menu) {
    ok("popup", {{"rid", menu[0]}, {"kind", "Menu"}, {"window", nullptr}, {"at", nullptr}});
    // Returned by value, so the result does not change when later popups are recorded. Callers
    // that search it with `find_menu_item` must keep it in a variable for as long as they use the
    // pointer.
    return app.toolkit().popups().back().menu;
  }

  // The message is dumped as JSON, so it is quoted and escaped exactly as in a reply: the text x
  // becomes error "x".
  std::string error(const std::string& text) { return "error " + Json(text).dump(); }

  // Must stay declared before `main`: members are built in declaration order, and `main` is opened
  // from `app`. On teardown the webview pointer is released first.
  ombrel::testing::TestApp app;
  std::shared_ptr<Webview> main;
};

TEST_F(MenuPlugin, BuildsMenusFromPayloadsInOrder) {
  // The payloads name no kind; the fields present decide it. "item" gives Predefined, "checked"
  // gives Check, "icon" gives Icon, "items" gives Submenu, and text alone gives MenuItem.
  auto menu = make("Menu", {{"id", "m"},
                            {"items", Json::parse(R"([
                               {"text": "A", "id": "a"},
                               {"item": "Copy"},
                               {"text": "C", "checked": true, "id": "c"},
                               {"text": "I", "icon": "Folder", "id": "i"},
                               {"text": "S", "id": "s", "items": [{"text": "deep", "id": "deep"}]}
                             ])")}});
  EXPECT_EQ(menu[1], "m");
  auto listed = ids(menu);
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed[0], "a:MenuItem");
  // The Copy payload carries no id, so only the kind at the end of the entry can be compared.
  EXPECT_THAT(listed[1], HasSubstr(":Predefined"));
  EXPECT_EQ(listed[2], "c:Check");
  EXPECT_EQ(listed[3], "i:Icon");
  EXPECT_EQ(listed[4], "s:Submenu");

  // Only direct children are found.
  EXPECT_EQ(ok("get", {{"rid", menu[0]}, {"kind", "Menu"}, {"id", "s"}})[1], "s");
  EXPECT_EQ(ok("get", {{"rid", menu[0]}, {"kind", "Menu"}, {"id", "deep"}}), Json());

  // Item i of the list lands at position + i.
  ok("insert", {{"rid", menu[0]},
                {"kind", "Menu"},
                {"position", 1},
                {"items", {{{"text", "x"}, {"id", "x"}},
                           {{"text", "y"}, {"id", "y"}},
                           {{"text", "z"}, {"id", "z"}}}}});
  ok("prepend", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {{{"text", "p"}, {"id", "p"}}}}});
  listed = ids(menu);
  // The insert gives a, x, y, z, Copy, c, i, s, and the prepend puts p in front, which makes nine
  // entries. Comparing the first five covers both operations.
  EXPECT_THAT(std::vector(listed.begin(), listed.begin() + 5),
              ElementsAre("p:MenuItem", "a:MenuItem", "x:MenuItem", "y:MenuItem", "z:MenuItem"));

  // With nine entries the last position is 8, so 9 is just past the end. That is answered with
  // null, not refused.
  EXPECT_EQ(ok("remove_at", {{"rid", menu[0]}, {"kind", "Menu"}, {"position", 9}}), Json());
  auto removed = ok("remove_at", {{"rid", menu[0]}, {"kind", "Menu"}, {"position", 0}});
  EXPECT_EQ(removed[1], "p");
  EXPECT_EQ(removed[2], "MenuItem");

  // Each listing adds new ids for the same items; closing one leaves the item in the menu.
  auto first = ok("items", {{"rid", menu[0]}, {"kind", "Menu"}});
  auto second = ok("items", {{"rid", menu[0]}, {"kind", "Menu"}});
  // `first` and `second` hold different resource ids for the same item `a`. Closing the id from
  // `first` must leave both the menu and the id from `second` working.
  EXPECT_NE(first[0][0], second[0][0]);
  ASSERT_TRUE(main->resources().close(first[0][0].get<ResourceId>()));
  EXPECT_EQ(ok("items", {{"rid", menu[0]}, {"kind", "Menu"}})[0][1], "a");
  // The id from the second listing still identifies `a` after the first was closed. With `a` gone,
  // x moves to the front.
  ok("remove", {{"rid", menu[0]}, {"kind", "Menu"}, {"item", {second[0][0], "MenuItem"}}});
  EXPECT_EQ(ids(menu).front(), "x:MenuItem");

  // What the toolkit is given: kinds, check state, the system image and nested items.
  auto description = shown(menu);
  // The pointers found here lead into `description`, which therefore has to outlive them.
  const auto* check = platform::find_menu_item(description.items, "c");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->kind, platform::MenuItem::Kind::Check);
  EXPECT_TRUE(check->checked);
  const auto* icon = platform::find_menu_item(description.items, "i");
  // Both the item and its optional icon are checked before they are dereferenced. A system image
  // is held as its name; `std::get` would throw if the variant held another type.
  ASSERT_TRUE(icon && icon->icon);
  EXPECT_EQ(std::get<std::string>(*icon->icon), "Folder");
  // The search goes into submenus: `deep` is found inside `s`, although the "get" command above
  // did not find it from the menu.
  EXPECT_TRUE(platform::find_menu_item(description.items, "deep"));
}

TEST_F(MenuPlugin, NewFillsInWhatTheOptionsLeaveOut) {
  // With null options the item gets a generated id, empty text, and is enabled.
  auto item = make("MenuItem", nullptr);
  EXPECT_FALSE(item[1].get<std::string>().empty());
  EXPECT_EQ(ok("text", {{"rid", item[0]}, {"kind", "MenuItem"}}), "");
  EXPECT_EQ(ok("is_enabled", {{"rid", item[0]}, {"kind", "MenuItem"}}), true);

  auto icon = make("Icon", {{"text", "I"}, {"id", "i"}});
  auto copy = make("Predefined", {{"item", "Copy"}});
  EXPECT_EQ(ok("text", {{"rid", copy[0]}, {"kind", "Predefined"}}), "Copy");
  // The default text of Quit includes the application's name, while that of Copy is just the word.
  auto quit = make("Predefined", {{"item", "Quit"}});
  EXPECT_EQ(ok("text", {{"rid", quit[0]}, {"kind", "Predefined"}}), "Quit Varnek");
  // An element of "items" may also be a [rid, kind] pair, which puts an existing item into the
  // menu instead of describing a new one.
  auto menu = make("Menu", {{"items", Json::array({Json::array({icon[0], "Icon"})})}});
  const auto description = shown(menu);
  const auto* shown_icon = platform::find_menu_item(description.items, "i");
  ASSERT_TRUE(shown_icon && shown_icon->icon);
  // An Icon item made without an "icon" field falls back to the system image "User".
  EXPECT_EQ(std::get<std::string>(*shown_icon->icon), "User");

  // Counted around the failing call, because a "new" that is refused must not leave a resource
  // behind.
  const auto before = main->resources().size();
  EXPECT_EQ(call("new", {{"kind", "Predefined"}, {"options", {{"text", "T"}}},
                         {"handler", "__CHANNEL__:1"}}),
            error("invalid args `options` for command `new`: missing field `item`"));
  EXPECT_EQ(main->resources().size(), before);
}

TEST_F(MenuPlugin, RefusalsCarryTheirTextsAndLeaveTheTableUsable) {
  auto menu = make("Menu", {{"items", {{{"text", "A"}, {"id", "a"}}}}});
  auto item = make("MenuItem", {{"text", "B"}});
  auto check = make("Check", {{"text", "C"}});
  const auto rid = menu[0].get<ResourceId>();
  const std::string invalid = "The resource id " + std::to_string(rid) + " is invalid.";
  const std::string item_invalid =
      "The resource id " + std::to_string(item[0].get<ResourceId>()) + " is invalid.";
  // One refused request with its complete reply, so the wording of the message is compared in
  // full.
  struct Case {
    const char* command;
    Json payload;
    std::string reply;
  };
  // Two mismatches are told apart. A kind the command does not serve gives "unexpected menu item
  // kind", whatever the id. A kind it does serve, but which is not that of the resource, reads as
  // an invalid id: the MenuItem `item` asked for as a Check is refused like an id that does not
  // exist. Payloads that fit no accepted form are refused with the argument and command named.
  for (const auto& c : std::vector<Case>{
           {"text", {{"rid", rid}, {"kind", "Menu"}}, error("unexpected menu item kind")},
           {"is_enabled", {{"rid", item[0]}, {"kind", "Predefined"}},
            error("unexpected menu item kind")},
           {"set_accelerator", {{"rid", item[0]}, {"kind", "Submenu"}, {"accelerator", "A"}},
            error("unexpected menu item kind")},
           {"set_icon", {{"rid", item[0]}, {"kind", "MenuItem"}, {"icon", nullptr}},
            error("unexpected menu item kind")},
           {"items", {{"rid", item[0]}, {"kind", "MenuItem"}}, error("unexpected menu item kind")},
           {"text", {{"rid", item[0]}, {"kind", "Check"}}, error(item_invalid)},
           {"is_checked", {{"rid", item[0]}}, error(item_invalid)},
           {"items", {{"rid", rid + 1}, {"kind", "Menu"}},
            error("The resource id " + std::to_string(rid + 1) + " is invalid.")},
           {"set_as_app_menu", {{"rid", item[0]}}, error(item_invalid)},
           {"set_as_help_menu_for_nsapp", {{"rid", rid}}, error(invalid)},
           {"append", {{"rid", rid}, {"kind", "Menu"}, {"items", {{rid, "Menu"}}}},
            error("unexpected menu item kind")},
           {"remove", {{"rid", rid}, {"kind", "Menu"}, {"item", {rid, "Menu"}}},
            error("unexpected menu item kind")},
           {"remove", {{"rid", rid}, {"kind", "Menu"}, {"item", {check[0], "Check"}}},
            error("menu error: This menu item is not a child of this `Menu` or `Submenu`")},
           {"append", {{"rid", rid}, {"kind", "Menu"}, {"items", {{{"id", "x"}}}}},
            error("invalid args `items` for command `append`: data did not match any variant "
                  "of untagged enum MenuItemPayloadKind")},
           {"set_icon", {{"rid", item[0]}, {"kind", "Icon"}, {"icon", true}},
            error("invalid args `icon` for command `set_icon`: data did not match any variant "
                  "of untagged enum IconItemKind")},
           {"append",
            {{"rid", rid}, {"kind", "Menu"}, {"items", {{{"text", "I"}, {"icon", "folder.png"}}}}},
            error("expected RGBA image data, found a file path")},
           {"append",
            {{"rid", rid},
             {"kind", "Menu"},
             {"items", {{{"text", "I"}, {"icon", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}}}}}},
            error("The length of the `rgba` argument (3) isn't divisible by 4, making it "
                  "impossible to interpret as 32bpp RGBA pixels.")},
       }) {
    // All rows share one expectation, so the command and payload are added to a failure's output
    // to show which row it was.
    SCOPED_TRACE(std::string(c.command) + " " + c.payload.dump());
    EXPECT_EQ(call(c.command, c.payload), c.reply);
  }
  // Nothing was added by the refusals; the menu still answers.
  EXPECT_THAT(ids(menu), ElementsAre("a:MenuItem"));

  // The first failing element stops the list; those before it stay.
  EXPECT_THAT(call("append", {{"rid", rid},
                              {"kind", "Menu"},
                              {"items", {{{"text", "B"}, {"id", "b"}}, {rid, "Menu"}}}}),
              error("unexpected menu item kind"));
  EXPECT_THAT(ids(menu), ElementsAre("a:MenuItem", "b:MenuItem"));
}

TEST_F(MenuPlugin, ItemStateChangesReachTheToolkit) {
  auto item = make("MenuItem", {{"text", "A"}, {"id", "a"}, {"accelerator", "Ctrl+K"}});
  auto check = make("Check", {{"text", "C"}, {"id", "c"}});
  // The menu is built from the rids of existing items, so changes made later through those rids
  // show up in the menu.
  auto menu = make("Menu", {{"items", Json::array({Json::array({item[0], "MenuItem"}),
                                                   Json::array({check[0], "Check"})})}});
  // Pops the menu up again on each call, so it always sees the current state. The item is copied
  // out by the dereference before the temporary menu it points into is destroyed.
  auto a = [&] { return *platform::find_menu_item(shown(menu).items, "a"); };
  ASSERT_TRUE(a().accelerator);
  // The key is stored under its key code name: "K" becomes "KeyK", while "F5" below stays as it
  // is.
  EXPECT_EQ(a().accelerator->key, "KeyK");

  ok("set_accelerator", {{"rid", item[0]}, {"kind", "MenuItem"}, {"accelerator", "Ctrl+Nope"}});
  EXPECT_FALSE(a().accelerator);  // unreadable: removed, not an error
  ok("set_accelerator", {{"rid", item[0]}, {"kind", "MenuItem"}, {"accelerator", "F5"}});
  EXPECT_EQ(a().accelerator->key, "F5");
  // F5 was set just before so that null has an accelerator to remove; after the unreadable one
  // there was none left.
  ok("set_accelerator", {{"rid", item[0]}, {"kind", "MenuItem"}, {"accelerator", nullptr}});
  EXPECT_FALSE(a().accelerator);

  ok("set_text", {{"rid", item[0]}, {"kind", "MenuItem"}, {"text", "&Renamed"}});
  ok("set_enabled", {{"rid", item[0]}, {"kind", "MenuItem"}, {"enabled", false}});
  ok("set_checked", {{"rid", check[0]}, {"checked", true}});
  // The toolkit receives the text with its "&", which marks the mnemonic, but the "text" command
  // answers without it: "&Renamed" reads back as "Renamed".
  EXPECT_EQ(a().text, "&Renamed");
  EXPECT_EQ(ok("text", {{"rid", item[0]}, {"kind", "MenuItem"}}), "Renamed");
  EXPECT_FALSE(a().enabled);
  EXPECT_EQ(ok("is_checked", {{"rid", check[0]}}), true);

  // An installed menu is handed to the toolkit again after a change.
  auto previous = ok("set_as_app_menu", {{"rid", menu[0]}});
  ok("set_text", {{"rid", item[0]}, {"kind", "MenuItem"}, {"text", "Again"}});
  const auto& app_menu = app.toolkit().application_menu();
  ASSERT_TRUE(app_menu);
  EXPECT_EQ(platform::find_menu_item(app_menu->items, "a")->text, "Again");
  EXPECT_TRUE(previous.is_array());
}

TEST_F(MenuPlugin, InstallsMenusAndReturnsTheOnesTheyReplace) {
  // The default menu installed at build comes back as a new resource.
  auto mine = make("Menu", {{"id", "mine"}});
  // The answer is [rid, id] of the replaced menu, and its rid can be used at once, both for
  // listing and for installing that menu again.
  auto previous = ok("set_as_app_menu", {{"rid", mine[0]}});
  ASSERT_TRUE(previous.is_array());
  auto default_items = ids(previous);
  ASSERT_EQ(default_items.size(), 6u);
  EXPECT_EQ(default_items[4], "__ombrel_window_menu__:Submenu");
  EXPECT_EQ(app.toolkit().application_menu()->id, "mine");
  // Putting the default menu back hands out `mine` in turn, recognised by its id.
  EXPECT_EQ(ok("set_as_app_menu", {{"rid", previous[0]}})[1], "mine");

  // Builds another default menu with the same six entries but its own resource, without installing
  // it.
  auto fresh = ok("create_default", Json::object());
  EXPECT_EQ(ids(fresh).size(), 6u);
  EXPECT_NE(fresh[0], previous[0]);

  // A null window ends up at "main", the window the call came from. The answer is null because no
  // menu of that window was replaced.
  EXPECT_EQ(ok("set_as_window_menu", {{"rid", mine[0]}, {"window", nullptr}}), Json());
  const auto window = *app.handle().get_window("main")->native();
  EXPECT_EQ(app.toolkit().window_menus().at(window).id, "mine");
  EXPECT_EQ(ok("set_as_window_menu", {{"rid", fresh[0]}, {"window", "main"}})[1], "mine");
  // An unknown window also answers null and changes nothing, so null alone does not show that a
  // menu was installed. The next line checks that `fresh` is still in place.
  EXPECT_EQ(ok("set_as_window_menu", {{"rid", mine[0]}, {"window", "nowhere"}}), Json());
  EXPECT_EQ(app.toolkit().window_menus().at(window).id, fresh[1]);

  // This command takes the rid of a submenu, which "get" supplies; the rid of a Menu is refused as
  // invalid.
  EXPECT_EQ(ok("set_as_help_menu_for_nsapp",
               {{"rid", ok("get", {{"rid", fresh[0]}, {"kind", "Menu"}, {"id", "__ombrel_help_menu__"}})[0]}}),
            Json());

  // Popups go over the named window (none for an unknown one), at a physical position.
  const auto popups = app.toolkit().popups().size();
  ok("popup", {{"rid", mine[0]}, {"kind", "Menu"}, {"window", "nowhere"}, {"at", nullptr}});
  EXPECT_EQ(app.toolkit().popups().size(), popups);
  ok("popup", {{"rid", mine[0]},
               {"kind", "Menu"},
               {"window", "main"},
               {"at", {{"Logical", {{"x", 10}, {"y", 20}}}}}});
  ASSERT_EQ(app.toolkit().popups().size(), popups + 1);
  EXPECT_EQ(app.toolkit().popups().back().window, window);
  // Logical 10, 20 arrives as physical 10, 20, which is right for a scale factor of 1.
  EXPECT_EQ(app.toolkit().popups().back().at, (platform::PhysicalPosition{10, 20}));
  EXPECT_EQ(app.toolkit().app_record().name, "Varnek");
}

TEST_F(MenuPlugin, ActivationsGoToTheNewestChannelOfTheirId) {
  // Channel numbers of three digits are used because `sent_to` looks for them as plain text within
  // the scripts.
  make("MenuItem", {{"text", "A"}, {"id", "same"}}, 101);
  auto check = make("Check", {{"text", "C"}, {"id", "check"}}, 103);
  // Counts the scripts evaluated in `main` so far that contain both the channel number and
  // "message:". The count is a running total and does not restart between activations.
  auto sent_to = [&](int channel) {
    std::vector<std::string> out;
    for (const auto& script : app.evaluated(*main)) {
      if (script.find(std::to_string(channel)) != std::string::npos &&
          script.find("message:") != std::string::npos) {
        out.push_back(script);
      }
    }
    return out.size();
  };
  // As the application passes a menu event to every plugin.
  auto activate = [&](const std::string& id) {
    const auto& handle = app.handle();
    handle.manager().with_plugins([&](const PluginStore& store) {
      store.find("menu")->on_event(handle, run_event::MenuEvent{id});
    });
    // Runs the work queued in the toolkit, so that messages sent in response have reached the page
    // before they are counted.
    app.toolkit().drain();
  };
  activate("same");
  EXPECT_EQ(sent_to(101), 1u);
  // A second item with the same id takes over its activations. The total for 101 therefore stays
  // at 1 while 102 receives the next one.
  make("MenuItem", {{"text", "B"}, {"id", "same"}}, 102);
  activate("same");
  EXPECT_EQ(sent_to(101), 1u);
  EXPECT_EQ(sent_to(102), 1u);
  // An id that no item was created with has to be passed over quietly.
  activate("unknown");

  // A chosen check item flips, as the toolkit shows it.
  activate("check");
  EXPECT_EQ(sent_to(103), 1u);
  // The item was made without "checked" and so began unchecked; one activation turns it to true
  // and also reaches its channel.
  EXPECT_EQ(ok("is_checked", {{"rid", check[0]}}), true);
}

}  // namespace
}  // namespace ombrel::menu

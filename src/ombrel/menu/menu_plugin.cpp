#include "ombrel/menu/menu_plugin.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ombrel/app/app_handle.h"
#include "ombrel/ipc/command_table.h"
#include "ombrel/menu/default_menu.h"
#include "ombrel/menu/menu_entry.h"
#include "ombrel/menu/payload.h"
#include "ombrel/window/page_values.h"
#include "ombrel/window/target.h"

namespace ombrel::menu {
namespace {

// Channels by item id (entries are replaced, never removed) behind their own lock, and what is
// installed where; the latter only on the main thread.
struct MenuState {
  // Guards `channels` alone; the other fields have no lock and rely on staying on the main thread.
  std::mutex channels_mutex;
  std::map<std::string, ipc::Channel> channels;

  // Null until a menu is installed or setup adopts one; `refresh` tests for that.
  std::shared_ptr<MenuEntry> app_menu;
  // Values are not null: a slot is filled in the same step that creates it, and `refresh`
  // dereferences them without a test.
  std::map<std::string, std::shared_ptr<MenuEntry>> window_menus;  // by window label
  // Weak, so this list does not keep a check item alive once pages and menus have dropped it;
  // `on_event` sweeps out the dead ones.
  std::vector<std::weak_ptr<MenuEntry>> checks;  // the toolkit flips them when chosen

  // Using an id again replaces its channel, so the latest handler for that id is the one that
  // hears of it.
  void store_channel(const std::string& id, ipc::Channel channel) {
    std::lock_guard lock(channels_mutex);
    channels.insert_or_assign(id, std::move(channel));
  }

  void deliver(const std::string& id) {
    std::optional<ipc::Channel> channel;
    {
      // The channel is copied out under the lock and used after its release, so a slow send, or
      // one that leads back to `store_channel`, does not meet a held mutex. An id with no channel
      // is ignored.
      std::lock_guard lock(channels_mutex);
      if (auto found = channels.find(id); found != channels.end()) channel = found->second;
    }
    if (channel) (void)channel->send_json(id);
  }
};

using StatePtr = ipc::State<MenuState>;

// Hands the toolkit fresh descriptions of every installed menu after a change.
void refresh(const AppHandle& app, const MenuState& state) {
  auto& toolkit = app.toolkit();
  const auto& name = app.manager().package_info().name;
  if (state.app_menu) toolkit.set_application_menu(native_menu(*state.app_menu, name));
  for (const auto& [label, menu] : state.window_menus) {
    auto native = window::native_window(app, label);
    if (native) toolkit.set_window_menu(*native, native_menu(*menu, name));
  }
}

// Puts the entry in the page's table and answers `[rid, id]`, which is enough where the page
// already knows the kind.
Json reference(ResourceTable& table, const std::shared_ptr<MenuEntry>& entry) {
  return Json::array({table.add_shared(entry), entry->id});
}

// As `reference`, with the kind as a third element, for answers where the page cannot know what
// kind of item it gets. Later commands need that kind together with the rid.
Json item_reference(ResourceTable& table, const std::shared_ptr<MenuEntry>& entry) {
  return Json::array({table.add_shared(entry), entry->id, entry->kind});
}

// Makes entries from payloads for one call: binds channels to the calling web view, reads
// existing items and images from its table.
class Maker {
 public:
  // Keeps references to the invoke's app handle and to the state, so a Maker must not outlive the
  // call it was made for. The web view is held by a shared pointer.
  Maker(const ipc::Invoke& invoke, MenuState& state)
      : m_app(invoke.message.app), m_webview(invoke.message.webview), m_state(state) {}

  // Picks the `make` overload for the form the payload holds. Submenus call back into this method
  // for their children, so nested payloads are built by recursion.
  Result<std::shared_ptr<MenuEntry>> item(const ItemPayload& payload) {
    return std::visit([&](const auto& form) { return make(form); }, payload.value);
  }

  Result<std::shared_ptr<MenuEntry>> menu(std::optional<std::string> id,
                                          const std::vector<ItemPayload>& items) {
    // `generated_id()` is evaluated even when the page gave an id, so gaps in the generated
    // numbers are normal.
    auto entry = std::make_shared<MenuEntry>(ItemKind::Menu, id.value_or(generated_id()));
    // The first item that fails ends the call with its error, and the half-built menu is dropped.
    for (const auto& payload : items) entry->children.push_back(OMBREL_TRY(item(payload)));
    return entry;
  }

  // A string is taken as an icon name and passed on as it is. Any other value is resolved to an
  // image through the calling web view's table and then converted, and either of those steps may
  // fail.
  Result<platform::MenuIcon> icon(const IconValue& value) {
    if (const auto* name = std::get_if<std::string>(&value.value)) return *name;
    auto image = OMBREL_TRY(image::to_image(std::get<image::JsImage>(value.value), table()));
    auto icon = OMBREL_TRY(image::to_menu_icon(*image));
    return icon;
  }

  void store_handler(const std::string& id, const ipc::Channel& channel) {
    m_state.store_channel(id, channel);
  }
  ipc::Channel channel(ChannelRef ref) { return ipc::channel_on(ref.id, m_app, m_webview); }

  ResourceTable& table() const { return m_webview->resources(); }
  const std::string& app_name() const { return m_app.manager().package_info().name; }

 private:
  Result<std::shared_ptr<MenuEntry>> make(const ExistingItem& existing) {
    // A top-level menu cannot be a child of another menu, so this kind is refused before the table
    // is asked.
    if (existing.kind == ItemKind::Menu) return fail(std::string(kUnexpectedKind));
    // The existing entry itself is shared, not copied: a later `set_text` on it shows in each menu
    // that holds it.
    return lookup(table(), existing.rid, existing.kind);
  }

  Result<std::shared_ptr<MenuEntry>> make(const PredefinedPayload& payload) {
    const auto& about = payload.item.about;
    auto entry =
        make_predefined(payload.item.item, payload.text, about.metadata.name.value_or(app_name()));
    entry->about = about.metadata;
    if (about.icon) {
      auto image = OMBREL_TRY(image::to_image(*about.icon, table()));
      entry->about.icon = OMBREL_TRY(image::to_menu_icon(*image));
    }
    return entry;
  }

  Result<std::shared_ptr<MenuEntry>> make(const CheckPayload& payload) {
    auto entry = with_fields(ItemKind::Check, payload.fields);
    entry->checked = payload.checked;
    // Registering the entry here is what lets `on_event` find it and flip its mark when it is
    // chosen.
    m_state.checks.push_back(entry);
    return entry;
  }

  Result<std::shared_ptr<MenuEntry>> make(const IconPayload& payload) {
    // Resolved first, so that a bad image fails the call before `with_fields` stores a channel for
    // the item.
    auto icon_value = OMBREL_TRY(icon(payload.icon));
    auto entry = with_fields(ItemKind::Icon, payload.fields);
    entry->icon = std::move(icon_value);
    return entry;
  }

  Result<std::shared_ptr<MenuEntry>> make(const SubmenuPayload& payload) {
    auto entry =
        std::make_shared<MenuEntry>(ItemKind::Submenu, payload.id.value_or(generated_id()));
    entry->text = payload.text;
    entry->enabled = payload.enabled;
    if (payload.icon) entry->icon = OMBREL_TRY(icon(*payload.icon));
    for (const auto& child : payload.items) entry->children.push_back(OMBREL_TRY(item(child)));
    return entry;
  }

  Result<std::shared_ptr<MenuEntry>> make(const PlainPayload& payload) {
    return with_fields(ItemKind::Normal, payload.fields);
  }

  // The part shared by plain, check and icon items. The channel is stored under the entry's final
  // id, given or generated, because chosen items are reported by id.
  std::shared_ptr<MenuEntry> with_fields(ItemKind kind, const ItemFields& fields) {
    auto entry = std::make_shared<MenuEntry>(kind, fields.id.value_or(generated_id()));
    entry->text = fields.text;
    entry->enabled = fields.enabled;
    // Text that does not parse to an accelerator leaves the item without one; the call still
    // succeeds.
    if (fields.accelerator) entry->accelerator = platform::parse_accelerator(*fields.accelerator);
    if (fields.handler) store_handler(entry->id, channel(*fields.handler));
    return entry;
  }

  const AppHandle& m_app;
  std::shared_ptr<Webview> m_webview;
  MenuState& m_state;
};

bool accepts(std::initializer_list<ItemKind> kinds, ItemKind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The menu or item a command acts on, if the command accepts its kind.
Result<std::shared_ptr<MenuEntry>> target(const Webview& webview, ResourceId rid, ItemKind kind,
                                          std::initializer_list<ItemKind> accepted) {
  // Checks the kind the page claims against what the command accepts; `lookup` then checks that
  // the entry really is of that kind. Both are needed, as a wrong claim would otherwise get past
  // the list.
  if (!accepts(accepted, kind)) return fail(std::string(kUnexpectedKind));
  return lookup(webview.resources(), rid, kind);
}

constexpr auto kContainers = {ItemKind::Menu, ItemKind::Submenu};
constexpr auto kTexts = {ItemKind::Normal, ItemKind::Predefined, ItemKind::Submenu,
                         ItemKind::Check, ItemKind::Icon};
constexpr auto kEnables = {ItemKind::Normal, ItemKind::Submenu, ItemKind::Check, ItemKind::Icon};
constexpr auto kAccelerators = {ItemKind::Normal, ItemKind::Check, ItemKind::Icon};
constexpr auto kIcons = {ItemKind::Submenu, ItemKind::Icon};

// The fields the menu commands share, in the order they are read: the menu state, the item's
// resource id and its kind. Each command's arguments derive from the widest base they take and
// add theirs after its fields.
struct StateArgs {
  StatePtr state;
  static constexpr auto fields() { return ipc::args(ipc::injected("state", &StateArgs::state)); }
};

template <class Base, class... More>
constexpr auto fields_after(More... more) {
  return std::tuple_cat(Base::fields(), ipc::args(more...));
}

struct ItemArgs : StateArgs {
  ResourceId rid = 0;
  static constexpr auto fields() {
    return fields_after<StateArgs>(ipc::arg("rid", &ItemArgs::rid));
  }
};

struct TargetArgs : ItemArgs {
  ItemKind kind = ItemKind::Menu;
  static constexpr auto fields() {
    return fields_after<ItemArgs>(ipc::arg("kind", &TargetArgs::kind));
  }
};

struct NewArgs : StateArgs {
  ItemKind kind = ItemKind::Menu;
  std::optional<NewOptions> options;
  ipc::Channel handler;
  static constexpr auto fields() {
    return fields_after<StateArgs>(ipc::arg("kind", &NewArgs::kind),
                                   ipc::arg("options", &NewArgs::options),
                                   ipc::arg("handler", &NewArgs::handler));
  }
};

struct ItemsArgs : TargetArgs {
  std::vector<ItemPayload> items;
  static constexpr auto fields() {
    return fields_after<TargetArgs>(ipc::arg("items", &ItemsArgs::items));
  }
};

struct InsertArgs : ItemsArgs {
  std::uint32_t position = 0;
  static constexpr auto fields() {
    return fields_after<ItemsArgs>(ipc::arg("position", &InsertArgs::position));
  }
};

struct RemoveArgs : TargetArgs {
  ExistingItem item;
  static constexpr auto fields() {
    return fields_after<TargetArgs>(ipc::arg("item", &RemoveArgs::item));
  }
};

struct PositionArgs : TargetArgs {
  std::uint32_t position = 0;
  static constexpr auto fields() {
    return fields_after<TargetArgs>(ipc::arg("position", &PositionArgs::position));
  }
};

struct GetArgs : TargetArgs {
  std::string id;
  static constexpr auto fields() { return fields_after<TargetArgs>(ipc::arg("id", &GetArgs::id)); }
};

struct PopupArgs : TargetArgs {
  std::optional<std::string> window;
  std::optional<window::Position> at;
  static constexpr auto fields() {
    return fields_after<TargetArgs>(ipc::arg("window", &PopupArgs::window),
                                    ipc::arg("at", &PopupArgs::at));
  }
};

struct RidArgs : ItemArgs {
  std::optional<std::string> window;
  static constexpr auto fields() {
    return fields_after<ItemArgs>(ipc::arg("window", &RidArgs::window));
  }
};

struct SetTextArgs : TargetArgs {
  std::string text;
  static constexpr auto fields() {
    return fields_after<TargetArgs>(ipc::arg("text", &SetTextArgs::text));
  }
};

struct SetEnabledArgs : TargetArgs {
  bool enabled = true;
  static constexpr auto fields() {
    return fields_after<TargetArgs>(ipc::arg("enabled", &SetEnabledArgs::enabled));
  }
};

struct SetAcceleratorArgs : TargetArgs {
  std::optional<std::string> accelerator;
  static constexpr auto fields() {
    return fields_after<TargetArgs>(ipc::arg("accelerator", &SetAcceleratorArgs::accelerator));
  }
};

struct SetCheckedArgs : ItemArgs {
  bool checked = false;
  static constexpr auto fields() {
    return fields_after<ItemArgs>(ipc::arg("checked", &SetCheckedArgs::checked));
  }
};

struct SetIconArgs : TargetArgs {
  std::optional<IconValue> icon;
  static constexpr auto fields() {
    return fields_after<TargetArgs>(ipc::arg("icon", &SetIconArgs::icon));
  }
};

Result<Json> new_entry(const ipc::Invoke& invoke, NewArgs args) {
  auto& state = *args.state;
  Maker maker(invoke, state);
  auto options = args.options.value_or(NewOptions{});
  auto items = options.items.value_or(std::vector<ItemPayload>{});
  std::shared_ptr<MenuEntry> entry;
  ItemFields fields{options.id, options.text.value_or(""), options.enabled.value_or(true),
                    options.accelerator, std::nullopt};
  switch (args.kind) {
    case ItemKind::Menu:
      entry = OMBREL_TRY(maker.menu(options.id, items));
      break;
    case ItemKind::Normal:
      entry = OMBREL_TRY(maker.item({PlainPayload{fields}}));
      break;
    case ItemKind::Check:
      entry = OMBREL_TRY(maker.item({CheckPayload{fields, options.checked.value_or(false)}}));
      break;
    case ItemKind::Icon: {
      IconValue icon = options.icon.value_or(IconValue{std::string("User")});
      entry = OMBREL_TRY(maker.item({IconPayload{fields, std::move(icon)}}));
      break;
    }
    case ItemKind::Submenu:
      entry = OMBREL_TRY(maker.item({SubmenuPayload{options.id, fields.text, fields.enabled,
                                                    options.icon, std::move(items)}}));
      break;
    case ItemKind::Predefined:
      if (!options.item) {
        return fail(format(ipc::kInvalidArgs, "options", invoke.message.command,
                           json::missing_field("item").message));
      }
      entry = OMBREL_TRY(maker.item({PredefinedPayload{*options.item, options.text}}));
      break;
  }
  auto result = reference(maker.table(), entry);
  maker.store_handler(entry->id, args.handler);
  return result;
}

// Adds the items one by one at `position` onwards (nullopt: the end); the first failure stops,
// leaving those added before it.
Result<void> add_items(const ipc::Invoke& invoke, ItemsArgs& args,
                       std::optional<std::size_t> position) {
  auto menu = OMBREL_TRY(target(*invoke.message.webview, args.rid, args.kind, kContainers));
  Maker maker(invoke, *args.state);
  // The error is kept rather than returned at once, so that the refresh below still runs and shows
  // the items added before it.
  Result<void> outcome;
  for (const auto& payload : args.items) {
    auto item = maker.item(payload);
    if (!item) {
      outcome = tl::unexpected(item.error());
      break;
    }
    auto& children = menu->children;
    // The size is read again in each round because the list grows, and a position past the end is
    // cut back to it. With two children and position 9, the first item goes to min(9, 2) = 2 and
    // the next to min(10, 3) = 3.
    const auto at = std::min(position.value_or(children.size()), children.size());
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), std::move(*item));
    // Moves on so the items keep their order: adding x and y at 1 to [a, b] gives [a, x, b], then
    // [a, x, y, b]. Without this step y would land before x.
    if (position) ++*position;
  }
  refresh(invoke.message.app, *args.state);
  return outcome;
}

ipc::CommandTable commands() {
  using ipc::Invoke;
  return ipc::CommandTable()
      .sync("new", new_entry)
      .sync("create_default",
            [](const AppHandle& app, const Webview& webview, StateArgs) -> Result<Json> {
              const auto& package = app.manager().package_info();
              auto menu = from_description(default_menu(package.name, package.version.to_string(),
                                                        platform::current()),
                                           package.name);
              return reference(webview.resources(), menu);
            })
      .sync("append",
            [](const Invoke& invoke, ItemsArgs args) { return add_items(invoke, args, {}); })
      .sync("prepend",
            [](const Invoke& invoke, ItemsArgs args) { return add_items(invoke, args, 0); })
      .sync("insert", [](const Invoke& invoke,
                         InsertArgs args) { return add_items(invoke, args, args.position); })
      .sync("remove",
            [](const AppHandle& app, const Webview& webview, RemoveArgs args) -> Result<void> {
              auto menu = OMBREL_TRY(target(webview, args.rid, args.kind, kContainers));
              if (args.item.kind == ItemKind::Menu) return fail(std::string(kUnexpectedKind));
              auto item = OMBREL_TRY(lookup(webview.resources(), args.item.rid, args.item.kind));
              auto& children = menu->children;
              auto found = std::find(children.begin(), children.end(), item);
              if (found == children.end()) return fail(std::string(kNotAChild));
              children.erase(found);
              refresh(app, *args.state);
              return {};
            })
      .sync("remove_at",
            [](const AppHandle& app, const Webview& webview, PositionArgs args) -> Result<Json> {
              auto menu = OMBREL_TRY(target(webview, args.rid, args.kind, kContainers));
              auto& children = menu->children;
              if (args.position >= children.size()) return Json();
              auto item = children[args.position];
              children.erase(children.begin() + args.position);
              refresh(app, *args.state);
              return item_reference(webview.resources(), item);
            })
      .sync("items",
            [](const Webview& webview, TargetArgs args) -> Result<Json> {
              auto menu = OMBREL_TRY(target(webview, args.rid, args.kind, kContainers));
              Json out = Json::array();
              for (const auto& item : menu->children) {
                out.push_back(item_reference(webview.resources(), item));
              }
              return out;
            })
      .sync("get",
            [](const Webview& webview, GetArgs args) -> Result<Json> {
              auto menu = OMBREL_TRY(target(webview, args.rid, args.kind, kContainers));
              for (const auto& item : menu->children) {
                if (item->id == args.id) return item_reference(webview.resources(), item);
              }
              return Json();
            })
      .sync("popup",
            [](const AppHandle& app, const Webview& webview, PopupArgs args) -> Result<void> {
              auto menu = OMBREL_TRY(target(webview, args.rid, args.kind, kContainers));
              auto native =
                  window::native_window(app, args.window.value_or(webview.window_label()));
              if (!native) return {};
              std::optional<platform::PhysicalPosition> at;
              if (args.at) at = args.at->to_physical(window::scale_factor(app.toolkit(), native));
              app.toolkit().popup_menu(*native,
                                       native_menu(*menu, app.manager().package_info().name), at);
              return {};
            })
      .sync("set_as_app_menu",
            [](const AppHandle& app, const Webview& webview, RidArgs args) -> Result<Json> {
              auto menu = OMBREL_TRY(lookup(webview.resources(), args.rid, ItemKind::Menu));
              auto previous = std::exchange(args.state->app_menu, menu);
              app.toolkit().set_application_menu(
                  native_menu(*menu, app.manager().package_info().name));
              return previous ? reference(webview.resources(), previous) : Json();
            })
      .sync("set_as_window_menu",
            [](const AppHandle& app, const Webview& webview, RidArgs args) -> Result<Json> {
              auto menu = OMBREL_TRY(lookup(webview.resources(), args.rid, ItemKind::Menu));
              const auto label = args.window.value_or(webview.window_label());
              auto native = window::native_window(app, label);
              if (!native) return Json();
              auto& installed = args.state->window_menus[label];
              auto previous = std::exchange(installed, menu);
              app.toolkit().set_window_menu(*native,
                                            native_menu(*menu, app.manager().package_info().name));
              return previous ? reference(webview.resources(), previous) : Json();
            })
      // Linux has no system Window or Help menu to hand a submenu to: both only check it.
      .sync("set_as_windows_menu_for_nsapp",
            [](const Webview& webview, RidArgs args) -> Result<void> {
              OMBREL_TRY(lookup(webview.resources(), args.rid, ItemKind::Submenu));
              return {};
            })
      .sync("set_as_help_menu_for_nsapp",
            [](const Webview& webview, RidArgs args) -> Result<void> {
              OMBREL_TRY(lookup(webview.resources(), args.rid, ItemKind::Submenu));
              return {};
            })
      .sync("text",
            [](const Webview& webview, TargetArgs args) -> Result<std::string> {
              auto item = OMBREL_TRY(target(webview, args.rid, args.kind, kTexts));
              return platform::menu_display_text(item->text);
            })
      .sync("set_text",
            [](const AppHandle& app, const Webview& webview, SetTextArgs args) -> Result<void> {
              auto item = OMBREL_TRY(target(webview, args.rid, args.kind, kTexts));
              item->text = args.text;
              refresh(app, *args.state);
              return {};
            })
      .sync("is_enabled",
            [](const Webview& webview, TargetArgs args) -> Result<bool> {
              auto item = OMBREL_TRY(target(webview, args.rid, args.kind, kEnables));
              return item->enabled;
            })
      .sync("set_enabled",
            [](const AppHandle& app, const Webview& webview, SetEnabledArgs args) -> Result<void> {
              auto item = OMBREL_TRY(target(webview, args.rid, args.kind, kEnables));
              item->enabled = args.enabled;
              refresh(app, *args.state);
              return {};
            })
      .sync("set_accelerator",
            [](const AppHandle& app, const Webview& webview,
               SetAcceleratorArgs args) -> Result<void> {
              auto item = OMBREL_TRY(target(webview, args.rid, args.kind, kAccelerators));
              item->accelerator =
                  args.accelerator ? platform::parse_accelerator(*args.accelerator) : std::nullopt;
              refresh(app, *args.state);
              return {};
            })
      .sync("is_checked",
            [](const Webview& webview, RidArgs args) -> Result<bool> {
              auto item = OMBREL_TRY(lookup(webview.resources(), args.rid, ItemKind::Check));
              return item->checked;
            })
      .sync("set_checked",
            [](const AppHandle& app, const Webview& webview, SetCheckedArgs args) -> Result<void> {
              auto item = OMBREL_TRY(lookup(webview.resources(), args.rid, ItemKind::Check));
              item->checked = args.checked;
              refresh(app, *args.state);
              return {};
            })
      .sync("set_icon", [](const Invoke& invoke, SetIconArgs args) -> Result<void> {
        auto item = OMBREL_TRY(target(*invoke.message.webview, args.rid, args.kind, kIcons));
        std::optional<platform::MenuIcon> icon;
        if (args.icon) {
          Maker maker(invoke, *args.state);
          icon = OMBREL_TRY(maker.icon(*args.icon));
        }
        item->icon = std::move(icon);
        refresh(invoke.message.app, *args.state);
        return {};
      });
}

// A chosen item: check items flip as the toolkit shows them, then the item's channel hears of
// it. The refresh waits for the toolkit to finish the activation it is in.
void on_event(const AppHandle& app, const RunEvent& event) {
  auto state = app.state<MenuState>();
  // Events may come when no menu state is managed; there is nothing to do for them.
  if (!state) return;
  if (const auto* menu_event = std::get_if<run_event::MenuEvent>(&event)) {
    bool flipped = false;
    // Entries that nobody holds any more are dropped here, which keeps the list from growing with
    // every check item ever made.
    std::erase_if(state->checks, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : state->checks) {
      auto entry = weak.lock();
      // The loop goes on after a match, because pages choose ids and two check items may share
      // one; both are then flipped.
      if (entry && entry->id == menu_event->id) {
        entry->checked = !entry->checked;
        flipped = true;
      }
    }
    // The task runs after this function has returned, so it captures the app handle and the state
    // pointer by value.
    if (flipped) app.toolkit().post([app, state] { refresh(app, *state); });
    // Sent for items of any kind, and after the flip, so a page that reacts by asking `is_checked`
    // gets the new value.
    state->deliver(menu_event->id);
  } else if (const auto* window_event = std::get_if<run_event::WindowEvent>(&event)) {
    if (window_event->event.kind == platform::WindowEvent::Kind::Destroyed) {
      // Releases the window's menu, so a later window with the same label starts with none.
      state->window_menus.erase(window_event->label);
    }
  }
}

}  // namespace

std::shared_ptr<Plugin> plugin(const platform::Menu& default_menu) {
  PluginBuilder builder("menu");
  builder.invoke_handler(commands().handler())
      .setup([default_menu](const AppHandle& app, const Json&) -> Result<void> {
        auto state = std::make_shared<MenuState>();
        state->app_menu = from_description(default_menu, app.manager().package_info().name);
        app.manage(std::move(state));
        return {};
      })
      .on_event(on_event);
  return builder.try_build().value();
}

}  // namespace ombrel::menu

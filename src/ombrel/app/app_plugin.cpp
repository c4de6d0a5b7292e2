/*
 * Answers the "app" plugin's commands through one table that maps each command name to a lambda.
 * Plain queries read the manager or the configuration and return at once. Commands that change the
 * toolkit hand their work to the main thread in one of two ways: visibility, theme and Dock
 * changes are passed on and reported as successful without an outcome, while the data store
 * commands wait for the main thread's result. Removing a store is split further, with the slow
 * deletion kept on the command's own thread.
 */
#include "ombrel/app/app_plugin.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ombrel/app/app_handle.h"
#include "ombrel/app/bundle_type.h"
#include "ombrel/app/data_stores.h"
#include "ombrel/config/window_config.h"
#include "ombrel/image/image.h"
#include "ombrel/ipc/command_table.h"
#include "ombrel/platform/main_thread.h"

namespace ombrel::app {
namespace {

// The optional goes to the toolkit's `set_theme` unchanged, so having no theme is a value of its
// own here, not an error.
struct ThemeArgs {
  std::optional<config::Theme> theme;
  static constexpr auto fields() { return ipc::args(ipc::arg("theme", &ThemeArgs::theme)); }
};

struct DockArgs {
  bool visible = false;
  static constexpr auto fields() { return ipc::args(ipc::arg("visible", &DockArgs::visible)); }
};

struct UuidArgs {
  data_stores::Identifier uuid{};
  static constexpr auto fields() { return ipc::args(ipc::arg("uuid", &UuidArgs::uuid)); }
};

// For commands whose answer must come from the main thread, where `run_on_main_thread` would give
// nothing back. Callers name T explicitly, because it cannot be deduced from a lambda passed as a
// `std::function`.
template <class T>
Result<T> on_main_thread(const AppHandle& app, std::function<Result<T>()> job) {
  return platform::ask_main_thread<T>(app.toolkit(), std::move(job), kReceiveFailed);
}

Result<void> set_visible(const AppHandle& app, bool visible) {
  // The handle is captured by value: from another thread the task may run after the command has
  // returned, and the copy keeps the manager alive until then.
  app.run_on_main_thread([app, visible] { app.toolkit().set_application_visible(visible); });
  return {};
}

// The focused window keeps the focus across the change.
void set_dock_visibility(const AppHandle& app, bool visible) {
  auto& toolkit = app.toolkit();
  std::optional<platform::WindowId> focused;
  for (const auto& window : app.manager().windows.registry.all()) {
    auto id = window->native();
    // A window without a native id, or one whose state the toolkit cannot give, counts as not
    // focused.
    auto state = id ? toolkit.window_state(*id) : std::nullopt;
    if (state && state->focused) {
      focused = id;
      break;
    }
  }
  // The search above has to come first, because after this change the toolkit may no longer report
  // which window had the focus.
  toolkit.set_dock_visibility(visible);
  // When no window had the focus before, none is given it now.
  if (focused) toolkit.change_window(*focused, platform::window_change::Focus{});
}

// Without a default icon the answer is an empty `Json`. Otherwise each call adds a new image to
// the calling web view's resource table, so asking twice makes two entries, which belong to that
// web view and not to the application.
Result<Json> default_window_icon(const AppHandle& app, const Webview& webview) {
  const auto& icon = app.manager().context().default_window_icon;
  if (!icon) return Json();
  return webview.resources().add(image::Image(icon->rgba, icon->width, icon->height));
}

ipc::CommandTable commands() {
  return ipc::CommandTable()
      .sync("name",
            [](const AppHandle& app, ipc::NoArgs) -> Result<std::string> {
              return app.manager().package_info().name;
            })
      .sync("version",
            [](const AppHandle& app, ipc::NoArgs) -> Result<std::string> {
              return app.manager().package_info().version.to_string();
            })
      .sync("ombrel_version",
            [](ipc::NoArgs) -> Result<std::string> { return std::string(kOmbrelVersion); })
      .sync("identifier",
            [](const AppHandle& app, ipc::NoArgs) -> Result<std::string> {
              return app.config().identifier;
            })
      .sync("bundle_type",
            [](ipc::NoArgs) -> Result<std::string> {
              return std::string(to_string(current_bundle_type()));
            })
      .sync(
          "app_show",
          [](const AppHandle& app, ipc::NoArgs) -> Result<void> { return set_visible(app, true); })
      .sync(
          "app_hide",
          [](const AppHandle& app, ipc::NoArgs) -> Result<void> { return set_visible(app, false); })
      .sync("default_window_icon",
            [](const AppHandle& app, const Webview& webview, ipc::NoArgs) -> Result<Json> {
              return default_window_icon(app, webview);
            })
      .async(
          "set_app_theme",
          [](const AppHandle& app, ThemeArgs args) -> Result<void> {
            app.run_on_main_thread([app, theme = args.theme] { app.toolkit().set_theme(theme); });
            return {};
          })
      .async("set_dock_visibility",
             [](const AppHandle& app, DockArgs args) -> Result<void> {
               app.run_on_main_thread(
                   [app, visible = args.visible] { set_dock_visibility(app, visible); });
               return {};
             })
      .async("fetch_data_store_identifiers",
             [](const AppHandle& app, ipc::NoArgs) -> Result<std::vector<data_stores::Identifier>> {
               // Worked out before the main thread is involved, so a missing data directory fails
               // the command right here.
               auto root = OMBREL_TRY(data_stores::root(app.config().identifier));
               return on_main_thread<std::vector<data_stores::Identifier>>(
                   app, [root] { return data_stores::list(root); });
             })
      .async("remove_data_store", [](const AppHandle& app, UuidArgs args) -> Result<void> {
        auto root = OMBREL_TRY(data_stores::root(app.config().identifier));
        // Two outcomes are folded together here: a failure leaves the command at once, while an
        // empty optional means that there was no such store. The latter counts as success, so
        // removing the same store twice in a row is no error.
        auto detached = OMBREL_TRY(
            on_main_thread<std::optional<std::string>>(app, [app, root, uuid = args.uuid] {
              return data_stores::detach(app.toolkit(), root, uuid);
            }));
        // The deletion takes as long as the store is large: here, off the main loop.
        if (!detached) return {};
        return data_stores::erase(*detached);
      });
}

}  // namespace

// The whole table becomes the plugin's invoke handler, so a command added to `commands` needs no
// further step here.
std::shared_ptr<Plugin> plugin() {
  PluginBuilder builder("app");
  builder.invoke_handler(commands().handler());
  return builder.try_build().value();
}

}  // namespace ombrel::app

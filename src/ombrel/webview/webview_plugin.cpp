/*
 * Serves the commands with which pages query and change web views. A command on one webview
 * resolves it first, so a failure there goes back to the page, and then reaches the toolkit in one
 * of two ways. Queries and closing wait on ask_webview for a result, while the other changes are
 * handed over to run later and report success without the toolkit's outcome. The plugin function
 * at the end puts the command table, and a print script where the platform needs one, into the
 * plugin.
 */
#include "ombrel/webview/webview_plugin.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ombrel/ipc/command_table.h"
#include "ombrel/manager/webview_release.h"
#include "ombrel/manager/window_creation.h"
#include "ombrel/scripts/scripts.h"
#include "ombrel/window/label_args.h"
#include "ombrel/window/page_values.h"
#include "ombrel/window/target.h"

namespace ombrel::webview {
namespace {

using platform::Toolkit;
using platform::WebviewChange;
using platform::WebviewId;
using window::Json;
namespace change = platform::webview_change;

using window::ask_webview;
using window::CreateWindowArgs;
using window::LabelArgs;
using window::native_window;
using window::queue_webview;
using window::resolve_webview;
using window::scale_factor;
using window::ValueArgs;

// The window is a plain string and so has no absent state, while a missing label is passed on as
// an empty optional for resolve_webview to deal with.
struct ReparentArgs {
  std::optional<std::string> label;
  std::string window;
  static constexpr auto fields() {
    return ipc::args(ipc::arg("label", &ReparentArgs::label),
                     ipc::arg("window", &ReparentArgs::window));
  }
};

// The options stay raw JSON, so their contents are not checked here.
struct CreateWebviewArgs {
  std::string window_label;
  Json options;
  static constexpr auto fields() {
    return ipc::args(ipc::arg("windowLabel", &CreateWebviewArgs::window_label),
                     ipc::arg("options", &CreateWebviewArgs::options));
  }
};

// Queues a change; `make` runs on the main thread with the window's scale factor.
template <class Make>
Result<void> queue(const AppHandle& app, const Webview& caller,
                   const std::optional<std::string>& label, Make make) {
  // Resolving happens before anything is queued, so this is the one step whose failure the caller
  // sees.
  auto webview = OMBREL_TRY(resolve_webview(app, caller, label));
  queue_webview(app, webview, [app, webview, make](Toolkit& toolkit, WebviewId id) {
    // The window label and its scale factor are read when the task runs, not when the command
    // arrives, so a webview that was moved to another window in between is measured by its new
    // window.
    toolkit.change_webview(
        id, make(scale_factor(toolkit, native_window(app, webview->window_label()))));
  });
  return {};
}

Result<void> queue_change(const AppHandle& app, const Webview& caller,
                          const std::optional<std::string>& label, WebviewChange change) {
  // For changes that hold no lengths, the scale factor is ignored and the stored change is
  // returned as a copy.
  return queue(app, caller, label, [change = std::move(change)](double) { return change; });
}

// Builds a handler for a command whose change is fixed at registration. The handler keeps its own
// copy of the change, and the label is the only argument taken from the page.
auto simple(WebviewChange change) {
  return [change](const AppHandle& app, const Webview& caller, LabelArgs args) -> Result<void> {
    return queue_change(app, caller, args.label, change);
  };
}

Result<void> reparent(const AppHandle& app, const Webview& caller, ReparentArgs args) {
  auto webview = OMBREL_TRY(resolve_webview(app, caller, args.label));
  auto target = app.get_window(args.window);
  // An unknown window label counts as success and leaves the webview where it is.
  if (!target) return {};
  auto current = app.get_window(webview->window_label());
  // Both ends are checked: a webview may neither leave a window that is a WebviewWindow nor enter
  // one. If the current window is no longer found, only the target decides.
  if ((current && current->is_webview_window()) || target->is_webview_window()) {
    return fail(std::string(kReparentWebviewWindow));
  }
  // The label changes before the native move is posted, so commands that look up the webview's
  // window from here on already get the target.
  webview->set_window_label(target->label());
  app.run_on_main_thread([app, webview, target] {
    // Native handles are fetched on the main thread at the time of the move. If either is empty by
    // then, the native call is skipped.
    auto id = webview->native();
    auto window = target->native();
    if (id && window) app.toolkit().change_webview(*id, change::Reparent{*window});
  });
  return {};
}

Result<void> close(const AppHandle& app, const Webview& caller, LabelArgs args) {
  auto webview = OMBREL_TRY(resolve_webview(app, caller, args.label));
  // The native webview is closed first, and a failure returns here, before the registry entry is
  // removed or anything is released.
  OMBREL_TRY(ask_webview<void>(app, webview, [](Toolkit& toolkit, WebviewId id) -> Result<void> {
    toolkit.change_webview(id, change::Close{});
    return {};
  }));
  app.manager().webviews.registry.remove(webview->label());
  // The local handle is still needed after the registry has dropped its entry, since the release
  // works on the webview itself.
  release_webview(app, *webview);
  return {};
}

// Maps command names to handlers. The names and the argument keys are what pages send, so renaming
// one breaks its callers. Handlers that act on one webview also take the calling webview, which is
// passed on when the label is resolved.
ipc::CommandTable commands() {
  return ipc::CommandTable()
      .async(
          "webview_position",
          [](const AppHandle& app, const Webview& caller, LabelArgs args) -> Result<ipc::JsonText> {
            auto webview = OMBREL_TRY(resolve_webview(app, caller, args.label));
            return ask_webview<ipc::JsonText>(
                app, webview, [](Toolkit& toolkit, WebviewId id) -> Result<ipc::JsonText> {
                  return ipc::JsonText{
                      to_json_text(window::to_json(toolkit.webview_bounds(id)->position))};
                });
          })
      .async(
          "webview_size",
          [](const AppHandle& app, const Webview& caller, LabelArgs args) -> Result<ipc::JsonText> {
            auto webview = OMBREL_TRY(resolve_webview(app, caller, args.label));
            return ask_webview<ipc::JsonText>(
                app, webview, [](Toolkit& toolkit, WebviewId id) -> Result<ipc::JsonText> {
                  return ipc::JsonText{
                      to_json_text(window::to_json(toolkit.webview_bounds(id)->size))};
                });
          })
      .async("get_all_webviews",
             [](const AppHandle& app, ipc::NoArgs) -> Result<ipc::JsonText> {
               // Starting from an explicit array makes an empty registry come out as [] rather
               // than null.
               auto refs = window::OrderedJson::array();
               for (const auto& webview : app.manager().webviews.registry.all()) {
                 refs.push_back(
                     {{"windowLabel", webview->window_label()}, {"label", webview->label()}});
               }
               return ipc::JsonText{to_json_text(refs)};
             })
      .async("set_webview_size",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<window::Size> args) -> Result<void> {
               // The size is captured in the unit the page sent and converted only once the
               // window's scale factor is known. A physical size passes through unchanged.
               return queue(app, caller, args.label, [size = args.value](double scale) {
                 return WebviewChange(change::Size{size.to_physical(scale)});
               });
             })
      .async("set_webview_position",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<window::Position> args) -> Result<void> {
               return queue(app, caller, args.label, [position = args.value](double scale) {
                 return WebviewChange(change::Position{position.to_physical(scale)});
               });
             })
      .async("set_webview_focus", simple(change::Focus{}))
      .async("set_webview_auto_resize",
             [](const AppHandle& app, const Webview& caller, ValueArgs<bool> args) -> Result<void> {
               return queue_change(app, caller, args.label, change::AutoResize{args.value});
             })
      .async(
          "set_webview_zoom",
          [](const AppHandle& app, const Webview& caller, ValueArgs<double> args) -> Result<void> {
            return queue_change(app, caller, args.label, change::Zoom{args.value});
          })
      .async("set_webview_background_color",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<std::optional<config::Color>> args) -> Result<void> {
               // The color is optional, and an absent one also goes through to_rgba, so a
               // background change is queued in either case.
               return queue_change(app, caller, args.label,
                                   change::Background{to_rgba(args.value)});
             })
      .async("webview_show", simple(change::Visible{true}))
      .async("webview_hide", simple(change::Visible{false}))
      .async("webview_close", close)
      .async("reparent", reparent)
      .async("clear_all_browsing_data", simple(change::ClearBrowsingData{}))
      .async("print", simple(change::Print{}))
      .async("create_webview_window",
             [](const AppHandle& app, CreateWindowArgs args) -> Result<void> {
               OMBREL_TRY(create_window_with_webview(app, args.options));
               return {};
             })
      .async("create_webview", [](CreateWebviewArgs) -> Result<void> {
        // Refuses each call with a fixed message, without reading the arguments.
        return fail(std::string(kCreateWebviewDisabled));
      });
}

}  // namespace

std::shared_ptr<Plugin> plugin(const platform::PlatformValues& values) {
  PluginBuilder builder("webview");
  // The script is added only where the platform values ask for it, so elsewhere the page's own
  // print function is left alone.
  if (values.print_override) builder.js_init_script(std::string(scripts::source::print()));
  builder.invoke_handler(commands().handler());
  return builder.try_build().value();
}

}  // namespace ombrel::webview

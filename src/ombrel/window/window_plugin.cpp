/*
 * Registers the window commands that pages call, and builds the plugin that serves them. Each
 * handler that takes a label first resolves it to a window, so an unknown label fails at once.
 * Queries then wait while the main thread reads a fresh window state, whereas most changes are
 * only queued and report success before they take effect. Sizes and positions are converted to
 * physical pixels inside the queued job, where the window's scale factor can be read. Progress and
 * badges go to the application's desktop entry instead of a window. Handlers outlive the call that
 * registers them, so they hold their parameters by value.
 */
#include "ombrel/window/window_plugin.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ombrel/image/image.h"
#include "ombrel/ipc/command_table.h"
#include "ombrel/manager/window_creation.h"
#include "ombrel/platform/platform_values.h"
#include "ombrel/scripts/scripts.h"
#include "ombrel/window/label_args.h"
#include "ombrel/window/page_values.h"
#include "ombrel/window/target.h"

namespace ombrel::window {
namespace {

using platform::Toolkit;
using platform::WindowChange;
using platform::WindowFlag;
using platform::WindowId;
using platform::WindowState;
namespace change = platform::window_change;

// The coordinates are fractional as pages send them and are floored in monitor_from_point. The
// label does not affect which monitor is found, but it must still name an existing window.
struct PointArgs {
  std::optional<std::string> label;
  double x = 0;
  double y = 0;
  static constexpr auto fields() {
    return ipc::args(ipc::arg("label", &PointArgs::label), ipc::arg("x", &PointArgs::x),
                     ipc::arg("y", &PointArgs::y));
  }
};

// Each bound is optional and carries its own unit, so a page can give a logical minimum width
// together with a physical maximum height.
struct SizeConstraints {
  std::optional<PixelUnit> min_width;
  std::optional<PixelUnit> min_height;
  std::optional<PixelUnit> max_width;
  std::optional<PixelUnit> max_height;
};

[[maybe_unused]] Result<void> decode(const Json& value, SizeConstraints& out) {
  static const auto table = json::FieldTable<SizeConstraints>("WindowSizeConstraints")
                                .field("minWidth", &SizeConstraints::min_width)
                                .field("minHeight", &SizeConstraints::min_height)
                                .field("maxWidth", &SizeConstraints::max_width)
                                .field("maxHeight", &SizeConstraints::max_height);
  return table.read(value, out);
}

// Resolves the window on the calling thread, then blocks until `read` has run on the main thread
// with the toolkit and the current state. It fails if the label is unknown, if the window is gone
// by then, or if no answer comes back from the main thread.
template <class T, class Read>
Result<T> query(const AppHandle& app, const Webview& caller,
                const std::optional<std::string>& label, Read read) {
  auto window = OMBREL_TRY(resolve_window(app, caller, label));
  return ask_window<T>(app, std::move(window), [read](Toolkit& toolkit, WindowId id) -> Result<T> {
    // The state can be dereferenced without a check because ask_window calls `read` only after
    // window_alive has found a state for this id, in the same main-thread job.
    return read(toolkit, *toolkit.window_state(id));
  });
}

// Queues a change; `make` runs on the main thread with the window's scale factor.
template <class Make>
Result<void> queue(const AppHandle& app, const Webview& caller,
                   const std::optional<std::string>& label, Make make) {
  // This lookup is the only failure the page hears of. If the window goes away before the job
  // runs, the change is dropped and the command has already succeeded.
  auto window = OMBREL_TRY(resolve_window(app, caller, label));
  queue_window(app, std::move(window), [make](Toolkit& toolkit, WindowId id) {
    // The scale is read when the job runs, not when the command arrives, so a window that has
    // meanwhile moved to a monitor with another scale is converted with its current one.
    toolkit.change_window(id, make(scale_factor(toolkit, id)));
  });
  return {};
}

// For changes that do not depend on the scale. The stored change is copied out when the job runs.
Result<void> queue_change(const AppHandle& app, const Webview& caller,
                          const std::optional<std::string>& label, WindowChange change) {
  return queue(app, caller, label, [change = std::move(change)](double) { return change; });
}

// A boolean query reading one member of the window's state.
auto state_query(bool WindowState::*member) {
  // The member pointer is captured by value because the handler is called long after the
  // registration loop in commands() has ended.
  return [member](const AppHandle& app, const Webview& caller, LabelArgs args) -> Result<bool> {
    return query<bool>(app, caller, args.label,
                       [member](Toolkit&, const WindowState& state) { return state.*member; });
  };
}

// Makes a handler for one flag whose new value comes from the page; flag_action is the counterpart
// whose value is fixed at registration.
auto flag_setter(WindowFlag flag) {
  return [flag](const AppHandle& app, const Webview& caller, ValueArgs<bool> args) -> Result<void> {
    return queue_change(app, caller, args.label, change::Flag{flag, args.value});
  };
}

// A command that answers with one member of the window's state, as JSON.
template <class Member>
auto state_as_json(Member WindowState::*member) {
  // The member's type selects the to_json overload: a position is answered as x and y, a size as
  // width and height.
  return [member](const AppHandle& app, const Webview& caller,
                  LabelArgs args) -> Result<ipc::JsonText> {
    return query<ipc::JsonText>(app, caller, args.label, [member](Toolkit&, const WindowState& s) {
      return ipc::JsonText{to_json_text(to_json(s.*member))};
    });
  };
}

// The page sends no value, only a label. One flag can therefore serve two opposite commands, such
// as "show" and "hide".
auto flag_action(WindowFlag flag, bool value) {
  return
      [flag, value](const AppHandle& app, const Webview& caller, LabelArgs args) -> Result<void> {
        return queue_change(app, caller, args.label, change::Flag{flag, value});
      };
}

// The monitor holding the window's centre, else its top-left corner.
std::optional<platform::Monitor> monitor_of(Toolkit& toolkit, const WindowState& state) {
  const auto monitors = toolkit.monitors();
  // Uses the outer frame. A window at (1900, 100) of 800 by 600 has its centre at (2300, 400), so
  // with two 1920-wide monitors side by side it counts as being on the right one, although its
  // corner is on the left one.
  platform::PhysicalPosition centre{
      state.outer_position.x + static_cast<std::int32_t>(state.outer_size.width / 2),
      state.outer_position.y + static_cast<std::int32_t>(state.outer_size.height / 2)};
  if (auto monitor = monitor_at(monitors, centre)) return monitor;
  // Covers a window whose centre lies outside every monitor. If the corner does too, the result is
  // empty: current_monitor then answers null, and center falls back to the primary monitor.
  return monitor_at(monitors, state.outer_position);
}

// Moves the window to the middle of its monitor's work area. It runs as a queued main-thread job,
// and does nothing when there is no state or no monitor to go by.
void center(Toolkit& toolkit, WindowId id) {
  auto state = toolkit.window_state(id);
  // queue_window checks only that a native id exists, not that the toolkit still has a state for
  // it as ask_window does, so the check is needed here.
  if (!state) return;
  auto monitor = monitor_of(toolkit, *state);
  if (!monitor) monitor = toolkit.primary_monitor();
  if (!monitor) return;
  toolkit.change_window(
      id, change::Position{platform::centred_in_work_area(*monitor, state->outer_size)});
}

// Maximises or restores; with `only_resizable`, leaves a window that cannot be resized alone.
Result<void> toggle_maximize(const AppHandle& app, const Webview& caller,
                             const std::optional<std::string>& label, bool only_resizable) {
  auto window = OMBREL_TRY(resolve_window(app, caller, label));
  // Asks instead of queueing, so that the state is read and flipped in one main-thread job; a
  // value read in an earlier job could be stale by the time the change ran. The page gets its
  // answer after the change has been handed to the toolkit.
  return ask_window<void>(
      app, std::move(window), [only_resizable](Toolkit& toolkit, WindowId id) -> Result<void> {
        auto state = *toolkit.window_state(id);
        // Leaving a fixed-size window alone counts as success, so the page sees no error.
        if (only_resizable && !state.resizable) return {};
        toolkit.change_window(id, change::Flag{WindowFlag::Maximized, !state.maximized});
        return {};
      });
}

// The caller's own desktop entry, which carries the badge and the progress bar.
std::string desktop_entry(const AppHandle& app) { return app.config().identifier + ".desktop"; }

// Gives the bar's fraction from 0 to 1, or nothing for no bar. Progress 45 gives 0.45 and 250 is
// capped at 1. A status other than None without a progress gives 0, and a progress without a
// status still shows.
std::optional<double> progress_fraction(const ProgressBarState& state) {
  // An absent status does not compare equal to None, so the case with neither value needs its own
  // test.
  if (state.status == ProgressStatus::None || (!state.status && !state.progress)) return {};
  return std::min<double>(static_cast<double>(state.progress.value_or(0)), 100.0) / 100.0;
}

Result<void> set_icon(const AppHandle& app, const Webview& caller,
                      const std::optional<std::string>& label, const image::JsImage& value) {
  // The window is resolved and the image converted before anything is queued, so an unknown label
  // or a bad image is reported to the page. The order also means that a missing window is reported
  // before the image is read.
  auto window = OMBREL_TRY(resolve_window(app, caller, label));
  auto image = OMBREL_TRY(image::to_image(value, caller.resources()));
  auto icon = OMBREL_TRY(image::to_window_icon(*image));
  // The job owns its icon, because it may run after the handler has returned and its local image
  // is gone.
  queue_window(app, std::move(window), [icon = std::move(icon)](Toolkit& toolkit, WindowId id) {
    toolkit.change_window(id, change::WindowIcon{icon});
  });
  return {};
}

// Builds the whole command table: first the families that differ only in a state member or a flag,
// driven by the lists below, then the commands with handlers of their own. A new plain query or
// flag setter needs only a new list entry.
ipc::CommandTable commands() {
  ipc::CommandTable table;
  // Each command answers with the boolean member listed beside it, read from the state at the time
  // of the call.
  const std::pair<const char*, bool WindowState::*> state_queries[] = {
      {"is_fullscreen", &WindowState::fullscreen},
      {"is_minimized", &WindowState::minimized},
      {"is_maximized", &WindowState::maximized},
      {"is_focused", &WindowState::focused},
      {"is_decorated", &WindowState::decorated},
      {"is_resizable", &WindowState::resizable},
      {"is_maximizable", &WindowState::maximizable},
      {"is_minimizable", &WindowState::minimizable},
      {"is_closable", &WindowState::closable},
      {"is_visible", &WindowState::visible},
      {"is_enabled", &WindowState::enabled},
      {"is_always_on_top", &WindowState::always_on_top},
  };
  for (const auto& [name, member] : state_queries) table.async(name, state_query(member));

  // Each command takes a boolean `value` that becomes the flag's new setting.
  const std::pair<const char*, WindowFlag> flag_setters[] = {
      {"set_resizable", WindowFlag::Resizable},
      {"set_enabled", WindowFlag::Enabled},
      {"set_maximizable", WindowFlag::Maximizable},
      {"set_minimizable", WindowFlag::Minimizable},
      {"set_closable", WindowFlag::Closable},
      {"set_decorations", WindowFlag::Decorations},
      {"set_shadow", WindowFlag::Shadow},
      {"set_always_on_top", WindowFlag::AlwaysOnTop},
      {"set_always_on_bottom", WindowFlag::AlwaysOnBottom},
      {"set_content_protected", WindowFlag::ContentProtected},
      {"set_fullscreen", WindowFlag::Fullscreen},
      // No separate desktop space here: the same full screen.
      {"set_simple_fullscreen", WindowFlag::Fullscreen},
      {"set_focusable", WindowFlag::Focusable},
      {"set_skip_taskbar", WindowFlag::SkipTaskbar},
      {"set_cursor_grab", WindowFlag::CursorGrab},
      {"set_cursor_visible", WindowFlag::CursorVisible},
      {"set_ignore_cursor_events", WindowFlag::IgnoreCursorEvents},
      {"set_visible_on_all_workspaces", WindowFlag::VisibleOnAllWorkspaces},
  };
  for (const auto& [name, flag] : flag_setters) table.async(name, flag_setter(flag));

  // The boolean is the value the flag is given, so each pair of opposite commands shares one flag.
  const std::tuple<const char*, WindowFlag, bool> actions[] = {
      {"maximize", WindowFlag::Maximized, true}, {"unmaximize", WindowFlag::Maximized, false},
      {"minimize", WindowFlag::Minimized, true}, {"unminimize", WindowFlag::Minimized, false},
      {"show", WindowFlag::Visible, true},       {"hide", WindowFlag::Visible, false},
  };
  for (const auto& [name, flag, value] : actions) table.async(name, flag_action(flag, value));

  using Args = LabelArgs;
  table
      .async("scale_factor",
             [](const AppHandle& app, const Webview& caller, Args args) -> Result<double> {
               return query<double>(app, caller, args.label,
                                    [](Toolkit&, const WindowState& s) { return s.scale_factor; });
             })
      .async("inner_position", state_as_json(&WindowState::inner_position))
      .async("outer_position", state_as_json(&WindowState::outer_position))
      .async("inner_size", state_as_json(&WindowState::inner_size))
      .async("outer_size", state_as_json(&WindowState::outer_size))
      .async("title",
             [](const AppHandle& app, const Webview& caller, Args args) -> Result<std::string> {
               return query<std::string>(app, caller, args.label,
                                         [](Toolkit&, const WindowState& s) { return s.title; });
             })
      .async("theme",
             [](const AppHandle& app, const Webview& caller, Args args) -> Result<std::string> {
               return query<std::string>(app, caller, args.label,
                                         [](Toolkit&, const WindowState& s) {
                                           return std::string(platform::theme_name(s.theme));
                                         });
             })
      .async("current_monitor",
             [](const AppHandle& app, const Webview& caller, Args args) -> Result<ipc::JsonText> {
               // Goes through query, though the monitors come from the toolkit, because monitor_of
               // also needs the window's frame from its state.
               return query<ipc::JsonText>(
                   app, caller, args.label, [](Toolkit& toolkit, const WindowState& s) {
                     return ipc::JsonText{to_json_text(to_json(monitor_of(toolkit, s)))};
                   });
             })
      .async("primary_monitor",
             [](const AppHandle& app, const Webview& caller, Args args) -> Result<ipc::JsonText> {
               return query<ipc::JsonText>(
                   app, caller, args.label, [](Toolkit& toolkit, const WindowState&) {
                     // The answer does not depend on the window, but the label is still resolved,
                     // so an unknown one fails the command. Without a primary monitor the answer
                     // is null.
                     return ipc::JsonText{to_json_text(to_json(toolkit.primary_monitor()))};
                   });
             })
      .async("available_monitors",
             [](const AppHandle& app, const Webview& caller, Args args) -> Result<ipc::JsonText> {
               return query<ipc::JsonText>(
                   app, caller, args.label, [](Toolkit& toolkit, const WindowState&) {
                     // With no monitors this is an empty array, not null.
                     return ipc::JsonText{to_json_text(to_json(toolkit.monitors()))};
                   });
             })
      .async(
          "monitor_from_point",
          [](const AppHandle& app, const Webview& caller, PointArgs args) -> Result<ipc::JsonText> {
            // Rounds down instead of towards zero: x = -0.5 becomes -1, which keeps a point just
            // left of the origin off a monitor that starts at 0.
            platform::PhysicalPosition point{static_cast<std::int32_t>(std::floor(args.x)),
                                             static_cast<std::int32_t>(std::floor(args.y))};
            return query<ipc::JsonText>(
                app, caller, args.label, [point](Toolkit& toolkit, const WindowState&) {
                  return ipc::JsonText{
                      to_json_text(to_json(monitor_at(toolkit.monitors(), point)))};
                });
          })
      .async("cursor_position",
             [](const AppHandle& app, const Webview& caller, Args args) -> Result<Json> {
               return query<Json>(
                   app, caller, args.label, [](Toolkit& toolkit, const WindowState&) {
                     // When the toolkit cannot tell the position, the page gets (0, 0) instead of
                     // an error.
                     auto [x, y] = toolkit.cursor_position().value_or(std::pair{0.0, 0.0});
                     return Json{{"x", x}, {"y", y}};
                   });
             })
      .async("get_all_windows",
             [](const AppHandle& app, ipc::NoArgs) -> Result<std::vector<std::string>> {
               // Answered from the registry without asking the main thread, so the list does not
               // tell whether each native window still exists. It takes no label and covers the
               // windows of the whole application.
               std::vector<std::string> labels;
               for (const auto& window : app.manager().windows.registry.all()) {
                 labels.push_back(window->label());
               }
               return labels;
             });

  table
      .async("set_title",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<std::string> args) -> Result<void> {
               return queue_change(app, caller, args.label, change::Title{std::move(args.value)});
             })
      .async("set_size",
             [](const AppHandle& app, const Webview& caller, ValueArgs<Size> args) -> Result<void> {
               // The size travels in the unit the page chose and is converted only when the job
               // runs with the window's scale.
               return queue(app, caller, args.label, [size = args.value](double scale) {
                 return WindowChange(change::Size{size.to_physical(scale)});
               });
             })
      .async("set_min_size",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<std::optional<Size>> args) -> Result<void> {
               return queue(app, caller, args.label, [size = args.value](double scale) {
                 // The first member tells the two limits apart: false here for the minimum, true
                 // in set_max_size for the maximum. A null size leaves width and height empty, so
                 // the change carries no bound.
                 change::Limit limit{false, {}, {}};
                 if (size) {
                   auto physical = size->to_physical(scale);
                   limit.width = physical.width;
                   limit.height = physical.height;
                 }
                 return WindowChange(limit);
               });
             })
      .async("set_max_size",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<std::optional<Size>> args) -> Result<void> {
               return queue(app, caller, args.label, [size = args.value](double scale) {
                 // True marks the maximum; otherwise this works as set_min_size does, including a
                 // null size that leaves both sides empty.
                 change::Limit limit{true, {}, {}};
                 if (size) {
                   auto physical = size->to_physical(scale);
                   limit.width = physical.width;
                   limit.height = physical.height;
                 }
                 return WindowChange(limit);
               });
             })
      .async("set_size_constraints",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<SizeConstraints> args) -> Result<void> {
               auto window = OMBREL_TRY(resolve_window(app, caller, args.label));
               // Queued directly and not through queue(), whose callback can return only one
               // change; the minimum and the maximum are two.
               queue_window(
                   app, std::move(window), [c = args.value](Toolkit& toolkit, WindowId id) {
                     const double scale = scale_factor(toolkit, id);
                     // Converts each bound on its own and keeps an absent one empty. At scale 1.5,
                     // Logical 400 becomes 600, Physical 400 stays 400, and a negative bound
                     // becomes 0.
                     auto length = [scale](const std::optional<PixelUnit>& unit) {
                       return unit ? std::optional(unit->to_physical(scale)) : std::nullopt;
                     };
                     // Both limits are sent even if the page gave only one of them, so bounds it
                     // left out reach the toolkit as empty. One scale is used for both, so they
                     // cannot be converted with different factors.
                     toolkit.change_window(
                         id, change::Limit{false, length(c.min_width), length(c.min_height)});
                     toolkit.change_window(
                         id, change::Limit{true, length(c.max_width), length(c.max_height)});
                   });
               return {};
             })
      .async("set_position",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<Position> args) -> Result<void> {
               return queue(app, caller, args.label, [position = args.value](double scale) {
                 return WindowChange(change::Position{position.to_physical(scale)});
               });
             })
      .async("set_cursor_position",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<Position> args) -> Result<void> {
               // Physical positions pass through unchanged and logical ones use the scale of the
               // resolved window, as in set_position.
               return queue(app, caller, args.label, [position = args.value](double scale) {
                 return WindowChange(change::CursorPosition{position.to_physical(scale)});
               });
             })
      .async("set_cursor_icon",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<CursorIcon> args) -> Result<void> {
               // The name is already a GDK one: decoding has translated it and replaced unknown
               // names with "default".
               return queue_change(app, caller, args.label, change::Cursor{args.value.gdk_name});
             })
      .async("set_icon",
             [](const AppHandle& app, const Webview& caller, ValueArgs<image::JsImage> args)
                 -> Result<void> { return set_icon(app, caller, args.label, args.value); })
      .async("set_background_color",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<std::optional<config::Color>> args) -> Result<void> {
               return queue_change(app, caller, args.label,
                                   change::Background{to_rgba(args.value)});
             })
      .async("set_effects",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<std::optional<config::WindowEffectsConfig>> args) -> Result<void> {
               // Null from the page stays an empty optional, which the toolkit can tell apart from
               // a configuration whose effect list is empty.
               std::optional<platform::WindowEffects> effects;
               if (args.value) effects = to_effects(*args.value);
               return queue_change(app, caller, args.label, change::Effects{std::move(effects)});
             })
      .async("set_theme",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<std::optional<platform::Theme>> args) -> Result<void> {
               return queue_change(app, caller, args.label, change::WindowTheme{args.value});
             })
      .async("set_title_bar_style",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<platform::TitleBarStyle> args) -> Result<void> {
               return queue_change(app, caller, args.label, change::TitleBar{args.value});
             })
      .async("set_progress_bar",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<ProgressBarState> args) -> Result<void> {
               // The window itself is not used; resolving it only makes an unknown label fail. The
               // bar belongs to the application's desktop entry, so a call from one window
               // replaces what another has set.
               OMBREL_TRY(resolve_window(app, caller, args.label));
               // The fraction is worked out here, and the job carries it with its own copy of
               // `app`, since it may run after the handler returns.
               app.run_on_main_thread([app, progress = progress_fraction(args.value)] {
                 app.toolkit().set_progress(desktop_entry(app), progress);
               });
               return {};
             })
      .async("set_badge_count",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<std::optional<BadgeCount>> args) -> Result<void> {
               OMBREL_TRY(resolve_window(app, caller, args.label));
               // Unwraps the decoded count; null from the page stays empty, which is different
               // from a count of 0.
               std::optional<std::int64_t> count;
               if (args.value) count = args.value->value;
               app.run_on_main_thread([app, count] {
                 // Count and label share one toolkit call, with the unused one left empty. A null
                 // count therefore sends the same call as a null label: neither text nor number.
                 app.toolkit().set_badge(desktop_entry(app), count, std::nullopt);
               });
               return {};
             })
      .async("set_badge_label",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<std::optional<std::string>> args) -> Result<void> {
               OMBREL_TRY(resolve_window(app, caller, args.label));
               // The label is moved into the job, which may run after the arguments are gone. As
               // with the count, it applies to the desktop entry and not to the named window.
               app.run_on_main_thread([app, label = std::move(args.value)] {
                 app.toolkit().set_badge(desktop_entry(app), std::nullopt, label);
               });
               return {};
             })
      .async("request_user_attention",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<std::optional<UserAttention>> args) -> Result<void> {
               // Three cases reach the toolkit: null stays empty, "Informational" gives false and
               // "Critical" gives true. Collapsing the optional into a bool would make null look
               // like an informational request.
               std::optional<bool> critical;
               if (args.value) critical = args.value->critical;
               return queue_change(app, caller, args.label, change::Attention{critical});
             })
      .async("start_resize_dragging",
             [](const AppHandle& app, const Webview& caller,
                ValueArgs<ResizeDirection> args) -> Result<void> {
               return queue_change(app, caller, args.label, change::ResizeDrag{args.value.edge});
             })
      .async("start_dragging",
             [](const AppHandle& app, const Webview& caller, Args args) -> Result<void> {
               return queue_change(app, caller, args.label, change::MoveDrag{});
             })
      .async("set_focus",
             [](const AppHandle& app, const Webview& caller, Args args) -> Result<void> {
               return queue_change(app, caller, args.label, change::Focus{});
             })
      .async("center",
             [](const AppHandle& app, const Webview& caller, Args args) -> Result<void> {
               auto window = OMBREL_TRY(resolve_window(app, caller, args.label));
               // The function is itself the job, so the frame and the monitors are read when it
               // runs and earlier queued moves are taken into account.
               queue_window(app, std::move(window), center);
               return {};
             })
      .async("toggle_maximize",
             [](const AppHandle& app, const Webview& caller, Args args) -> Result<void> {
               // A direct request toggles even a window that cannot be resized;
               // internal_toggle_maximize passes true and leaves such a window alone.
               return toggle_maximize(app, caller, args.label, false);
             })
      .async("internal_toggle_maximize",
             [](const AppHandle& app, const Webview& caller, Args args) -> Result<void> {
               return toggle_maximize(app, caller, args.label, true);
             })
      // Always queued, even from the main thread: the close may end the caller's own page.
      .async("close",
             [](const AppHandle& app, const Webview& caller, Args args) -> Result<void> {
               auto window = OMBREL_TRY(resolve_window(app, caller, args.label));
               // The captured pointer keeps the window object alive until the job runs. The native
               // id is read inside the job, so nothing happens if the window has lost it by then.
               app.toolkit().post([app, window] {
                 if (auto id = window->native()) app.toolkit().close_window(*id);
               });
               return {};
             })
      .async("destroy",
             [](const AppHandle& app, const Webview& caller, Args args) -> Result<void> {
               auto window = OMBREL_TRY(resolve_window(app, caller, args.label));
               // Posted like "close", with the id again read only when the job runs, because a
               // close posted earlier may already have ended the window.
               app.toolkit().post([app, window] {
                 if (auto id = window->native()) app.toolkit().destroy_window(*id);
               });
               return {};
             })
      .async("create", [](const AppHandle& app, CreateWindowArgs args) -> Result<void> {
        // Called directly instead of through a queue helper, so an error in creating the window
        // goes back to the page. There is no target window yet, hence no label to resolve.
        OMBREL_TRY(create_window(app, args.options));
        return {};
      });
  return table;
}

}  // namespace

// Puts the plugin together under the name "window". Each call builds a fresh command table and
// plugin.
std::shared_ptr<Plugin> plugin() {
  PluginBuilder builder("window");
  // The script is chosen by the name of the running platform's operating system.
  builder.js_init_script(scripts::drag_script(platform::current().os_name));
  builder.invoke_handler(commands().handler());
  // The name and handlers are fixed above, so a failed build is not passed on as a result: value()
  // throws if there is no plugin.
  return builder.try_build().value();
}

}  // namespace ombrel::window

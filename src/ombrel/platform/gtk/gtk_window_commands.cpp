// Window and web-view commands on GTK. Without a window manager (a bare X server) nothing
// answers maximise, minimise or full-screen requests, so the backend carries them out itself.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>

#include "ombrel/base/overloaded.h"
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

bool has_window_manager(GtkWindow* window) {
  auto* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  // On other GDK backends, such as Wayland, there is no X hint to ask for, and the requests are
  // left to GTK and the compositor.
  if (!GDK_IS_X11_SCREEN(screen)) return true;
  // Support for the maximise hint stands in for the presence of a window manager. It is asked anew
  // on every command, so one that starts later is used from the next command on.
  return gdk_x11_screen_supports_net_wm_hint(
      screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT"));
}

// GTK's scale is a whole number. Commands and queries carry physical pixels while GTK works in
// scaled units, so the code below divides by this on the way in and multiplies on the way out.
int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

GdkMonitor* monitor_of(GtkWindow* window) {
  auto* display = gtk_widget_get_display(GTK_WIDGET(window));
  // A window has a GdkWindow only once it is realized; before that its monitor can't be looked up
  // and the primary one is used. That one may be null, so the result has to be tested.
  if (auto* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    return gdk_display_get_monitor_at_window(display, gdk);
  }
  return gdk_display_get_primary_monitor(display);
}

// Fills the monitor (full screen) or its work area (maximised), or restores the saved frame.
void fill(GtkWindow* window, NativeWindow& state, bool on, bool whole_monitor) {
  const bool was_filled = state.maximized || state.fullscreen;
  if (on) {
    if (!was_filled) {
      gtk_window_get_position(window, &state.restore.x, &state.restore.y);
      gtk_window_get_size(window, &state.restore.width, &state.restore.height);
    }
    GdkRectangle area{};
    if (auto* monitor = monitor_of(window)) {
      whole_monitor ? gdk_monitor_get_geometry(monitor, &area)
                    : gdk_monitor_get_workarea(monitor, &area);
    }
    gtk_window_move(window, area.x, area.y);
    gtk_window_resize(window, area.width, area.height);
  } else if (was_filled) {
    gtk_window_move(window, state.restore.x, state.restore.y);
    gtk_window_resize(window, state.restore.width, state.restore.height);
  }
}

void set_maximized(NativeWindow& state, bool value) {
  auto* window = state.window;
  if (has_window_manager(window)) {
    value ? gtk_window_maximize(window) : gtk_window_unmaximize(window);
    return;
  }
  if (state.fullscreen || state.maximized == value) return;
  fill(window, state, value, false);
  state.maximized = value;
}

void set_fullscreen(NativeWindow& state, bool value) {
  auto* window = state.window;
  if (has_window_manager(window)) {
    value ? gtk_window_fullscreen(window) : gtk_window_unfullscreen(window);
    return;
  }
  if (state.fullscreen == value) return;
  const bool maximized = state.maximized;
  state.maximized = false;
  fill(window, state, value, true);
  state.fullscreen = value;
  if (!value && maximized) set_maximized(state, true);
}

void set_minimized(NativeWindow& state, bool value) {
  auto* window = state.window;
  if (has_window_manager(window)) {
    value ? gtk_window_iconify(window) : gtk_window_deiconify(window);
    return;
  }
  if (state.minimized == value) return;
  state.minimized = value;
  value ? gtk_widget_hide(GTK_WIDGET(window)) : gtk_widget_show(GTK_WIDGET(window));
}

// The window manager's buttons follow the flags.
void apply_functions(const NativeWindow& state) {
  auto* window = state.window;
  auto* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk) return;
  int functions = GDK_FUNC_MOVE;
  if (gtk_window_get_resizable(window)) functions |= GDK_FUNC_RESIZE;
  if (state.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (state.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (gtk_window_get_deletable(window)) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}

// Null on a display without input devices (a compositor with no seat).
GdkDevice* pointer(GtkWidget* widget) {
  auto* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

GdkWindowEdge gdk_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::East:
      return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::North:
      return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::NorthEast:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::NorthWest:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::South:
      return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::SouthEast:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeEdge::SouthWest:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::West:
      return GDK_WINDOW_EDGE_WEST;
  }
  // The switch returns for each edge it lists, so this is reached only by a value outside them;
  // the function must still return something.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

struct Press {
  int button = 1;
  int x = 0;  // root coordinates, GDK units
  int y = 0;
  guint32 time = GDK_CURRENT_TIME;
};

// What a drag started by a page answers: the press it was triggered by, else the pointer as it
// is now.
Press press_of(const NativeWindow& native) {
  Press press;
  if (auto event = triggering_event(native, true)) {
    press.button = static_cast<int>(event->button.button);
    press.x = static_cast<int>(event->button.x_root);
    press.y = static_cast<int>(event->button.y_root);
    press.time = event->button.time;
  } else if (auto* device = pointer(GTK_WIDGET(native.window))) {
    gdk_device_get_position(device, nullptr, &press.x, &press.y);
  }
  return press;
}

}  // namespace

std::unique_ptr<GdkEvent, GdkEventFree> triggering_event(const NativeWindow& native,
                                                          bool presses_only) {
  std::unique_ptr<GdkEvent, GdkEventFree> event(gtk_get_current_event());
  if (event && presses_only && event->type != GDK_BUTTON_PRESS) event.reset();
  const bool x11 = GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(native.window)));
  if (!event && !x11 && native.last_press) event.reset(gdk_event_copy(native.last_press.get()));
  return event;
}

namespace {

// Marks the cursors the backend sets, so that its own can be told from the engine's.
constexpr const char* kCursorName = "varnek-cursor";

GdkWindow* view_window(GtkToolkit& toolkit, const NativeWindow& native) {
  auto* record = toolkit.webview(native.webview);
  return record && record->view ? gtk_widget_get_window(GTK_WIDGET(record->view)) : nullptr;
}

}  // namespace

// Pages set their own cursor as the pointer moves: the window's choice is put back each time.
struct WindowSignals {
  static void on_cursor_changed(GObject* object, GParamSpec*, gpointer data) {
    auto* toolkit = static_cast<GtkToolkit*>(data);
    auto* gdk = GDK_WINDOW(object);
    gpointer widget = nullptr;
    gdk_window_get_user_data(gdk, &widget);
    if (!widget || !WEBKIT_IS_WEB_VIEW(widget)) return;
    auto* record = toolkit->webview(toolkit->webview_of(WEBKIT_WEB_VIEW(widget)));
    auto* native = record ? toolkit->window(record->window) : nullptr;
    if (!native || !native->shown_cursor) return;
    if (gdk_window_get_cursor(gdk) != native->shown_cursor.get()) {
      gdk_window_set_cursor(gdk, native->shown_cursor.get());
    }
  }

  static void on_view_realized(GtkWidget* view, gpointer data) {
    g_signal_connect(gtk_widget_get_window(view), "notify::cursor", G_CALLBACK(on_cursor_changed),
                     data);
    auto* toolkit = static_cast<GtkToolkit*>(data);
    auto* record = toolkit->webview(toolkit->webview_of(WEBKIT_WEB_VIEW(view)));
    if (auto* native = record ? toolkit->window(record->window) : nullptr) {
      toolkit->apply_cursor(*native);
    }
  }

};

int bar_height(const NativeWindow& native) {
  if (!native.menu_bar) return 0;
  int height = 0;
  gtk_widget_get_preferred_height(native.menu_bar, nullptr, &height);
  return height;
}

Extent GtkToolkit::content_extent(const NativeWindow& native) const {
  if (gtk_widget_get_realized(native.content)) {
    return {gtk_widget_get_allocated_width(native.content),
            gtk_widget_get_allocated_height(native.content)};
  }
  int width = 0, height = 0;
  gtk_window_get_size(native.window, &width, &height);
  return {width, std::max(0, height - bar_height(native))};
}

// The hints bound the whole window: with the menu bar and, where GTK draws the decorations
// (Wayland), their title bar and shadows, whose size is known once the window is laid out.
Extent GtkToolkit::frame_extent(const NativeWindow& native) const {
  auto* window = GTK_WIDGET(native.window);
  if (!gtk_widget_get_realized(native.content)) return {0, bar_height(native)};
  return {
      gtk_widget_get_allocated_width(window) - gtk_widget_get_allocated_width(native.content),
      gtk_widget_get_allocated_height(window) - gtk_widget_get_allocated_height(native.content)};
}

void GtkToolkit::apply_size_hints(NativeWindow& native) {
  const auto frame = frame_extent(native);
  native.hinted_frame = frame;
  GdkGeometry hints{};
  int mask = 0;
  if (native.min_width || native.min_height) {
    hints.min_width = native.min_width.value_or(0) + frame.width;
    hints.min_height = native.min_height.value_or(0) + frame.height;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (native.max_width || native.max_height) {
    hints.max_width = native.max_width ? *native.max_width + frame.width : G_MAXSHORT;
    hints.max_height = native.max_height ? *native.max_height + frame.height : G_MAXSHORT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(native.window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  // Without a window manager nothing holds another client to the hints: the content keeps its
  // minimum itself.
  gtk_widget_set_size_request(native.content, native.min_width.value_or(-1),
                              native.min_height.value_or(-1));
}

void GtkToolkit::attach_webview(NativeWindow& native, WebviewId id, WebKitWebView* view) {
  auto* widget = GTK_WIDGET(view);
  if (!native.webview) native.webview = id;
  // Connected once: a reparented view keeps its handlers.
  if (!g_signal_handler_find(widget, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_FUNC), 0, 0,
                             nullptr, reinterpret_cast<gpointer>(WindowSignals::on_view_realized),
                             nullptr)) {
    g_signal_connect(widget, "realize", G_CALLBACK(WindowSignals::on_view_realized), this);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(remember_press), this);
  }
  // Inside a realized window the view is realized here, and "realize" reports it.
  gtk_overlay_add_overlay(GTK_OVERLAY(native.content), widget);
}

void GtkToolkit::apply_cursor(NativeWindow& native) {
  const auto name = native.cursor_visible ? native.cursor : std::optional<std::string>("none");
  auto* widget = GTK_WIDGET(native.window);
  native.shown_cursor.reset();
  if (name) {
    auto* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), name->c_str());
    if (!cursor) cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), "default");
    if (cursor) {
      g_object_set_data_full(G_OBJECT(cursor), kCursorName, g_strdup(name->c_str()), g_free);
      native.shown_cursor.reset(cursor);
    }
  }
  if (auto* gdk = gtk_widget_get_window(widget))
    gdk_window_set_cursor(gdk, native.shown_cursor.get());
  if (auto* gdk = view_window(*this, native)) gdk_window_set_cursor(gdk, native.shown_cursor.get());
}

void GtkToolkit::apply_taskbar(NativeWindow& native) {
  const bool skip = native.skip_taskbar || !m_dock_visible;
  gtk_window_set_skip_taskbar_hint(native.window, skip);
  gtk_window_set_skip_pager_hint(native.window, skip);
}

// GTK 3 has one theme for the whole application: the latest window choice that stands, else
// the application's, else the desktop's.
void GtkToolkit::apply_theme() {
  std::erase_if(m_themed, [this](WindowId id) {
    auto* native = window(id);
    return !native || !native->theme;
  });
  std::optional<Theme> wanted = m_app_theme;
  if (!m_themed.empty()) wanted = window(m_themed.back())->theme;
  auto* settings = gtk_settings_get_default();
  if (wanted) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", *wanted == Theme::Dark, nullptr);
  } else {
    g_object_set(settings, "gtk-application-prefer-dark-theme", m_desktop_prefers_dark, nullptr);
  }
}

std::optional<WindowState> GtkToolkit::window_state(WindowId id) {
  auto* native = window(id);
  if (!native) return std::nullopt;
  auto* window = native->window;
  auto* widget = GTK_WIDGET(window);
  const int scale = scale_of(window);
  WindowState state;
  if (const char* title = gtk_window_get_title(window)) state.title = title;
  state.scale_factor = scale;
  state.theme = theme_of(*native);
  const auto content = content_extent(*native);
  state.inner_size = {static_cast<std::uint32_t>(content.width * scale),
                      static_cast<std::uint32_t>(content.height * scale)};

  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  GdkRectangle frame{x, y, width, height};
  int content_x = x, content_y = y;
  if (auto* gdk = gtk_widget_get_window(widget); gdk && gtk_widget_get_mapped(widget)) {
    gdk_window_get_frame_extents(gdk, &frame);
    gdk_window_get_origin(gdk, &content_x, &content_y);
  }
  const int offset_y = bar_height(*native);
  state.outer_position = {frame.x * scale, frame.y * scale};
  state.outer_size = {static_cast<std::uint32_t>(frame.width * scale),
                      static_cast<std::uint32_t>(frame.height * scale)};
  state.inner_position = {content_x * scale, (content_y + offset_y) * scale};

  GdkWindowState flags{};
  if (auto* gdk = gtk_widget_get_window(widget)) flags = gdk_window_get_state(gdk);
  state.fullscreen = native->fullscreen || (flags & GDK_WINDOW_STATE_FULLSCREEN);
  state.maximized = native->maximized || (flags & GDK_WINDOW_STATE_MAXIMIZED);
  state.minimized = native->minimized || (flags & GDK_WINDOW_STATE_ICONIFIED);
  state.focused = gtk_window_is_active(window);
  state.decorated = gtk_window_get_decorated(window);
  state.resizable = gtk_window_get_resizable(window);
  state.maximizable = native->maximizable;
  state.minimizable = native->minimizable;
  state.closable = gtk_window_get_deletable(window);
  state.visible = gtk_widget_get_visible(widget) || native->minimized;
  state.enabled = gtk_widget_get_sensitive(native->box);
  state.always_on_top = native->always_on_top;
  return state;
}

void GtkToolkit::change_window(WindowId id, WindowChange change) {
  if (auto* native = window(id)) apply(id, *native, change);
}

void GtkToolkit::apply_flag(NativeWindow& native, WindowFlag flag, bool on) {
  auto* window = native.window;
  auto* widget = GTK_WIDGET(window);
  switch (flag) {
    case WindowFlag::Resizable:
      gtk_window_set_resizable(window, on);
      break;
    case WindowFlag::Enabled:
      gtk_widget_set_sensitive(native.box, on);
      break;
    case WindowFlag::Maximizable:
      native.maximizable = on;
      break;
    case WindowFlag::Minimizable:
      native.minimizable = on;
      break;
    case WindowFlag::Closable:
      gtk_window_set_deletable(window, on);
      break;
    case WindowFlag::Decorations:
      gtk_window_set_decorated(window, on);
      break;
    case WindowFlag::AlwaysOnTop:
      native.always_on_top = on;
      gtk_window_set_keep_above(window, on);
      break;
    case WindowFlag::Shadow:            // the window manager draws shadows
    case WindowFlag::ContentProtected:  // no capture protection here
      break;
    case WindowFlag::AlwaysOnBottom:
      gtk_window_set_keep_below(window, on);
      break;
    case WindowFlag::Fullscreen:
      set_fullscreen(native, on);
      break;
    case WindowFlag::Focusable:
      gtk_window_set_accept_focus(window, on);
      break;
    case WindowFlag::SkipTaskbar:
      native.skip_taskbar = on;
      apply_taskbar(native);
      break;
    case WindowFlag::CursorGrab: {
      auto* gdk = gtk_widget_get_window(widget);
      if (!gdk) break;
      if (GDK_IS_X11_WINDOW(gdk)) {
        // XInput 2 grabs cannot confine; the core grab can.
        auto* display = GDK_WINDOW_XDISPLAY(gdk);
        if (on) {
          const auto xid = GDK_WINDOW_XID(gdk);
          XGrabPointer(display, xid, True,
                       ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                           LeaveWindowMask,
                       GrabModeAsync, GrabModeAsync, xid, None, CurrentTime);
        } else {
          XUngrabPointer(display, CurrentTime);
        }
        XFlush(display);
        break;
      }
      // Elsewhere the compositor grants a grab, not a confinement (docs/desktop.md).
      auto* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
      if (!seat) break;
      if (on) {
        gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_POINTER, TRUE, nullptr, nullptr, nullptr,
                      nullptr);
      } else {
        gdk_seat_ungrab(seat);
      }
      break;
    }
    case WindowFlag::CursorVisible:
      native.cursor_visible = on;
      apply_cursor(native);
      break;
    case WindowFlag::IgnoreCursorEvents:
      if (auto* gdk = gtk_widget_get_window(widget)) {
        cairo_region_t* empty = on ? cairo_region_create() : nullptr;
        gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
        if (empty) cairo_region_destroy(empty);
      }
      break;
    case WindowFlag::VisibleOnAllWorkspaces:
      on ? gtk_window_stick(window) : gtk_window_unstick(window);
      break;
    case WindowFlag::Maximized:
      set_maximized(native, on);
      break;
    case WindowFlag::Minimized:
      set_minimized(native, on);
      break;
    case WindowFlag::Visible:
      native.hidden_by_app = false;
      on ? gtk_widget_show(widget) : gtk_widget_hide(widget);
      break;
  }
  apply_functions(native);
}

void GtkToolkit::apply(WindowId id, NativeWindow& native, const WindowChange& change) {
  auto* window = native.window;
  auto* widget = GTK_WIDGET(window);
  const int scale = scale_of(window);
  auto gdk_length = [scale](std::optional<std::uint32_t> length) -> std::optional<int> {
    if (!length) return std::nullopt;
    return std::max(1, static_cast<int>(*length) / scale);
  };
  namespace c = window_change;
  std::visit(
      Overloaded{
          [&](const c::Flag& flag) { apply_flag(native, flag.flag, flag.value); },
          [&](const c::Title& title) { gtk_window_set_title(window, title.title.c_str()); },
          [&](const c::Size& size) {
            gtk_window_resize(
                window, std::max(1, static_cast<int>(size.size.width) / scale),
                std::max(1, static_cast<int>(size.size.height) / scale) + bar_height(native));
          },
          [&](const c::Limit& limit) {
            (limit.maximum ? native.max_width : native.min_width) = gdk_length(limit.width);
            (limit.maximum ? native.max_height : native.min_height) = gdk_length(limit.height);
            apply_size_hints(native);
          },
          [&](const c::Position& position) {
            gtk_window_move(window, position.position.x / scale, position.position.y / scale);
          },
          [&](const c::CursorPosition& at) {
            int x = 0, y = 0;
            if (auto* gdk = gtk_widget_get_window(widget)) gdk_window_get_origin(gdk, &x, &y);
            if (auto* device = pointer(widget)) {
              gdk_device_warp(device, gtk_widget_get_screen(widget), x + at.position.x / scale,
                              y + bar_height(native) + at.position.y / scale);
            }
          },
          [&](const c::Cursor& cursor) {
            native.cursor = cursor.name;
            apply_cursor(native);
          },
          [&](const c::WindowIcon& icon) {
            auto* pixbuf = pixbuf_from(icon.icon);
            gtk_window_set_icon(window, pixbuf);
            g_object_unref(pixbuf);
          },
          [&](const c::Background& background) {
            auto* style = gtk_widget_get_style_context(widget);
            if (native.background) {
              gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(native.background.get()));
              native.background.reset();
            }
            if (!background.color) return;
            const auto& rgba = *background.color;
            auto css = "window { background-color: rgba(" + std::to_string(rgba[0]) + "," +
                       std::to_string(rgba[1]) + "," + std::to_string(rgba[2]) + "," +
                       std::to_string(rgba[3] / 255.0) + "); }";
            native.background.reset(gtk_css_provider_new());
            gtk_css_provider_load_from_data(native.background.get(), css.c_str(), -1, nullptr);
            gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(native.background.get()),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
          },
          // No desktop effect materials here: nothing is drawn.
          [&](const c::Effects&) {},
          [&](const c::WindowTheme& theme) {
            native.theme = theme.theme;
            std::erase(m_themed, id);
            if (theme.theme) m_themed.push_back(id);
            apply_theme();
          },
          // The window manager draws the title bar.
          [&](const c::TitleBar&) {},
          [&](const c::Attention&) {
            if (!gtk_window_is_active(window)) gtk_window_set_urgency_hint(window, TRUE);
          },
          [&](const c::ResizeDrag& resize) {
            auto [button, x, y, time] = press_of(native);
            gtk_window_begin_resize_drag(window, gdk_edge(resize.edge), button, x, y, time);
          },
          [&](const c::MoveDrag&) {
            auto [button, x, y, time] = press_of(native);
            gtk_window_begin_move_drag(window, button, x, y, time);
          },
          [&](const c::Focus&) { gtk_window_present(window); },
      },
      change);
}

std::optional<std::pair<double, double>> GtkToolkit::cursor_position() {
  auto* display = gdk_display_get_default();
  auto* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  auto* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // The display, the seat and the pointer may each be missing; any gap in the chain ends here
  // without a position.
  if (!device) return std::nullopt;
  double x = 0, y = 0;
  gdk_device_get_position_double(device, nullptr, &x, &y);
  int scale = 1;
  if (auto* monitor =
          gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y))) {
    // There is no window to take a scale from, so the monitor under the pointer supplies it. At x
    // = 640.5 on a monitor of scale 2 the result is 1281; with no monitor found the scale stays 1.
    scale = gdk_monitor_get_scale_factor(monitor);
  }
  return std::pair{x * scale, y * scale};
}

std::optional<WebviewBounds> GtkToolkit::webview_bounds(WebviewId id) {
  auto* record = webview(id);
  auto* owner = record ? window(record->window) : nullptr;
  if (!record || !record->view || !owner) return std::nullopt;
  const int scale = scale_of(owner->window);
  const auto placed = record->layout.place(content_extent(*owner));
  return WebviewBounds{{placed.x * scale, placed.y * scale},
                       {static_cast<std::uint32_t>(placed.size.width * scale),
                        static_cast<std::uint32_t>(placed.size.height * scale)}};
}

}  // namespace ombrel::platform::gtk

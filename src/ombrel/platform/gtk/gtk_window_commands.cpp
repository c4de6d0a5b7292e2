// Window and web-view commands on GTK. Without a window manager (a bare X server) nothing
// answers maximise, minimise or full-screen requests, so the backend carries them out itself.
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>

#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

// What a window keeps beyond GTK's own state; attached to the GtkWindow.
struct WindowExtras {
  bool maximizable = true;
  bool minimizable = true;
  bool always_on_top = false;
  bool shadow = true;
  bool content_protected = false;
  bool focusable = true;
  std::optional<Theme> theme;
  TitleBarStyle title_bar = TitleBarStyle::Visible;
  std::optional<WindowEffects> effects;
  GtkCssProvider* background = nullptr;
  // Carried out by the backend when no window manager runs.
  bool maximized = false;
  bool fullscreen = false;
  bool minimized = false;
  GdkRectangle restore{};
  std::optional<std::uint32_t> max_width, max_height;

  ~WindowExtras() {
    if (background) g_object_unref(background);
  }
};

WindowExtras& extras(GtkWindow* window) {
  auto* found = static_cast<WindowExtras*>(g_object_get_data(G_OBJECT(window), "varnek-extras"));
  if (found) return *found;
  auto* made = new WindowExtras;
  g_object_set_data_full(G_OBJECT(window), "varnek-extras", made,
                         [](gpointer data) { delete static_cast<WindowExtras*>(data); });
  return *made;
}

bool has_window_manager(GtkWindow* window) {
  auto* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (!GDK_IS_X11_SCREEN(screen)) return true;
  return gdk_x11_screen_supports_net_wm_hint(
      screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT"));
}

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

GdkMonitor* monitor_of(GtkWindow* window) {
  auto* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (auto* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    return gdk_display_get_monitor_at_window(display, gdk);
  }
  return gdk_display_get_primary_monitor(display);
}

// Fills the monitor (full screen) or its work area (maximised), or restores the saved frame.
void fill(GtkWindow* window, WindowExtras& state, bool on, bool whole_monitor) {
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

void set_maximized(GtkWindow* window, bool value) {
  auto& state = extras(window);
  if (has_window_manager(window)) {
    value ? gtk_window_maximize(window) : gtk_window_unmaximize(window);
    return;
  }
  if (state.fullscreen || state.maximized == value) return;
  fill(window, state, value, false);
  state.maximized = value;
}

void set_fullscreen(GtkWindow* window, bool value) {
  auto& state = extras(window);
  if (has_window_manager(window)) {
    value ? gtk_window_fullscreen(window) : gtk_window_unfullscreen(window);
    return;
  }
  if (state.fullscreen == value) return;
  const bool maximized = state.maximized;
  state.maximized = false;
  fill(window, state, value, true);
  state.fullscreen = value;
  if (!value && maximized) set_maximized(window, true);
}

void set_minimized(GtkWindow* window, bool value) {
  auto& state = extras(window);
  if (has_window_manager(window)) {
    value ? gtk_window_iconify(window) : gtk_window_deiconify(window);
    return;
  }
  if (state.minimized == value) return;
  state.minimized = value;
  value ? gtk_widget_hide(GTK_WIDGET(window)) : gtk_widget_show(GTK_WIDGET(window));
}

// The window manager's buttons follow the flags.
void apply_functions(GtkWindow* window) {
  auto* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk) return;
  const auto& state = extras(window);
  int functions = GDK_FUNC_MOVE;
  if (gtk_window_get_resizable(window)) functions |= GDK_FUNC_RESIZE;
  if (state.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (state.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (gtk_window_get_deletable(window)) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}

void set_cursor(GtkWidget* widget, const char* name) {
  auto* gdk = gtk_widget_get_window(widget);
  if (!gdk) return;
  auto* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), name);
  gdk_window_set_cursor(gdk, cursor);
  if (cursor) g_object_unref(cursor);
}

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
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

GdkRGBA to_gdk(const Rgba& color) {
  return {color[0] / 255.0, color[1] / 255.0, color[2] / 255.0, color[3] / 255.0};
}

// Where the pointer is, in root coordinates of GDK units.
std::pair<int, int> pointer_root(GtkWidget* widget) {
  int x = 0, y = 0;
  if (auto* device = pointer(widget)) gdk_device_get_position(device, nullptr, &x, &y);
  return {x, y};
}

}  // namespace

std::optional<WindowState> GtkToolkit::window_state(WindowId id) {
  auto* native = window(id);
  if (!native) return std::nullopt;
  auto* window = native->window;
  auto* widget = GTK_WIDGET(window);
  const auto& more = extras(window);
  const int scale = scale_of(window);
  WindowState state;
  if (const char* title = gtk_window_get_title(window)) state.title = title;
  state.scale_factor = scale;
  state.theme = more.theme.value_or(theme());
  state.inner_size = inner_size(id).value_or(PhysicalSize{});

  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  GdkRectangle frame{x, y, width, height};
  int content_x = x, content_y = y;
  if (auto* gdk = gtk_widget_get_window(widget); gdk && gtk_widget_get_mapped(widget)) {
    gdk_window_get_frame_extents(gdk, &frame);
    gdk_window_get_origin(gdk, &content_x, &content_y);
  }
  GtkWidget* content = nullptr;
  if (auto* view = webview(native->webview)) content = GTK_WIDGET(view->view);
  int offset_x = 0, offset_y = 0;
  if (content && gtk_widget_get_realized(content)) {
    gtk_widget_translate_coordinates(content, widget, 0, 0, &offset_x, &offset_y);
  } else if (native->menu_bar) {
    offset_y = gtk_widget_get_allocated_height(native->menu_bar);
  }
  state.outer_position = {frame.x * scale, frame.y * scale};
  state.outer_size = {static_cast<std::uint32_t>(frame.width * scale),
                      static_cast<std::uint32_t>(frame.height * scale)};
  state.inner_position = {(content_x + offset_x) * scale, (content_y + offset_y) * scale};

  GdkWindowState flags{};
  if (auto* gdk = gtk_widget_get_window(widget)) flags = gdk_window_get_state(gdk);
  state.fullscreen = more.fullscreen || (flags & GDK_WINDOW_STATE_FULLSCREEN);
  state.maximized = more.maximized || (flags & GDK_WINDOW_STATE_MAXIMIZED);
  state.minimized = more.minimized || (flags & GDK_WINDOW_STATE_ICONIFIED);
  state.focused = gtk_window_is_active(window);
  state.decorated = gtk_window_get_decorated(window);
  state.resizable = gtk_window_get_resizable(window);
  state.maximizable = more.maximizable;
  state.minimizable = more.minimizable;
  state.closable = gtk_window_get_deletable(window);
  state.visible = gtk_widget_get_visible(widget) || more.minimized;
  state.enabled = gtk_widget_get_sensitive(native->box);
  state.always_on_top = more.always_on_top;
  return state;
}

void GtkToolkit::change_window(WindowId id, WindowChange change) {
  auto* native = window(id);
  if (!native) return;
  auto* window = native->window;
  auto* widget = GTK_WIDGET(window);
  auto& more = extras(window);
  const int scale = scale_of(window);
  GtkWidget* content = nullptr;
  if (auto* view = webview(native->webview)) content = GTK_WIDGET(view->view);
  const int bar = native->menu_bar ? gtk_widget_get_allocated_height(native->menu_bar) : 0;

  if (const auto* set = std::get_if<window_change::Flag>(&change)) {
    const bool on = set->value;
    switch (set->flag) {
      case WindowFlag::Resizable:
        gtk_window_set_resizable(window, on);
        break;
      case WindowFlag::Enabled:
        gtk_widget_set_sensitive(native->box, on);
        break;
      case WindowFlag::Maximizable:
        more.maximizable = on;
        break;
      case WindowFlag::Minimizable:
        more.minimizable = on;
        break;
      case WindowFlag::Closable:
        gtk_window_set_deletable(window, on);
        break;
      case WindowFlag::Decorations:
        gtk_window_set_decorated(window, on);
        break;
      case WindowFlag::Shadow:
        more.shadow = on;
        break;
      case WindowFlag::AlwaysOnTop:
        more.always_on_top = on;
        gtk_window_set_keep_above(window, on);
        break;
      case WindowFlag::AlwaysOnBottom:
        gtk_window_set_keep_below(window, on);
        break;
      case WindowFlag::ContentProtected:
        more.content_protected = on;
        break;
      case WindowFlag::Fullscreen:
        set_fullscreen(window, on);
        break;
      case WindowFlag::Focusable:
        gtk_window_set_accept_focus(window, on);
        break;
      case WindowFlag::SkipTaskbar:
        gtk_window_set_skip_taskbar_hint(window, on);
        gtk_window_set_skip_pager_hint(window, on);
        break;
      case WindowFlag::CursorGrab: {
        auto* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
        auto* gdk = gtk_widget_get_window(widget);
        if (!seat || !gdk) break;
        if (on) {
          gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_POINTER, TRUE, nullptr, nullptr, nullptr,
                        nullptr);
        } else {
          gdk_seat_ungrab(seat);
        }
        break;
      }
      case WindowFlag::CursorVisible:
        set_cursor(widget, on ? "default" : "none");
        if (content) set_cursor(content, on ? "default" : "none");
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
        set_maximized(window, on);
        break;
      case WindowFlag::Minimized:
        set_minimized(window, on);
        break;
      case WindowFlag::Visible:
        on ? gtk_widget_show(widget) : gtk_widget_hide(widget);
        break;
    }
    apply_functions(window);
  } else if (const auto* title = std::get_if<window_change::Title>(&change)) {
    gtk_window_set_title(window, title->title.c_str());
  } else if (const auto* size = std::get_if<window_change::Size>(&change)) {
    gtk_window_resize(window, std::max(1, static_cast<int>(size->size.width) / scale),
                      std::max(1, static_cast<int>(size->size.height) / scale + bar));
  } else if (const auto* limit = std::get_if<window_change::Limit>(&change)) {
    auto gdk = [scale](std::optional<std::uint32_t> length, int none) {
      return length ? static_cast<int>(*length) / scale : none;
    };
    if (limit->maximum) {
      GdkGeometry hints{};
      hints.max_width = gdk(limit->width, G_MAXSHORT);
      hints.max_height = gdk(limit->height, G_MAXSHORT - bar) + bar;
      gtk_window_set_geometry_hints(
          window, nullptr, &hints,
          limit->width || limit->height ? GDK_HINT_MAX_SIZE : GdkWindowHints{});
    } else if (content) {
      gtk_widget_set_size_request(content, gdk(limit->width, -1), gdk(limit->height, -1));
    }
  } else if (const auto* position = std::get_if<window_change::Position>(&change)) {
    gtk_window_move(window, position->position.x / scale, position->position.y / scale);
  } else if (const auto* cursor_at = std::get_if<window_change::CursorPosition>(&change)) {
    int x = 0, y = 0;
    if (auto* gdk = gtk_widget_get_window(widget)) gdk_window_get_origin(gdk, &x, &y);
    if (auto* device = pointer(widget)) {
      gdk_device_warp(device, gtk_widget_get_screen(widget), x + cursor_at->position.x / scale,
                      y + cursor_at->position.y / scale);
    }
  } else if (const auto* cursor = std::get_if<window_change::Cursor>(&change)) {
    set_cursor(widget, cursor->name.c_str());
    if (content) set_cursor(content, cursor->name.c_str());
  } else if (const auto* icon = std::get_if<window_change::WindowIcon>(&change)) {
    auto* bytes = g_bytes_new(icon->icon.rgba.data(), icon->icon.rgba.size());
    auto* pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->icon.width),
        static_cast<int>(icon->icon.height), static_cast<int>(std::size_t{icon->icon.width} * 4));
    g_bytes_unref(bytes);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  } else if (const auto* background = std::get_if<window_change::Background>(&change)) {
    auto* style = gtk_widget_get_style_context(widget);
    if (more.background) {
      gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(more.background));
      g_object_unref(more.background);
      more.background = nullptr;
    }
    if (background->color) {
      const auto& c = *background->color;
      auto css = "window { background-color: rgba(" + std::to_string(c[0]) + "," +
                 std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
                 std::to_string(c[3] / 255.0) + "); }";
      more.background = gtk_css_provider_new();
      gtk_css_provider_load_from_data(more.background, css.c_str(), -1, nullptr);
      gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(more.background),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
  } else if (const auto* effects = std::get_if<window_change::Effects>(&change)) {
    // No desktop effect materials here: recorded, nothing drawn.
    if (effects->effects) more.effects = effects->effects;
  } else if (const auto* theme = std::get_if<window_change::WindowTheme>(&change)) {
    // GTK 3 themes are per application; the window's own choice is what it reports.
    more.theme = theme->theme;
    if (theme->theme) {
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                   *theme->theme == Theme::Dark, nullptr);
    }
  } else if (const auto* bar_style = std::get_if<window_change::TitleBar>(&change)) {
    more.title_bar = bar_style->style;  // the window manager draws the title bar
  } else if (std::holds_alternative<window_change::Attention>(change)) {
    gtk_window_set_urgency_hint(window, TRUE);
  } else if (const auto* resize = std::get_if<window_change::ResizeDrag>(&change)) {
    auto [x, y] = pointer_root(widget);
    gtk_window_begin_resize_drag(window, gdk_edge(resize->edge), 1, x, y, GDK_CURRENT_TIME);
  } else if (std::holds_alternative<window_change::MoveDrag>(change)) {
    auto [x, y] = pointer_root(widget);
    gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
  } else if (std::holds_alternative<window_change::Focus>(change)) {
    gtk_window_present(window);
  }
}

std::optional<std::pair<double, double>> GtkToolkit::cursor_position() {
  auto* display = gdk_display_get_default();
  auto* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  auto* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!device) return std::nullopt;
  double x = 0, y = 0;
  gdk_device_get_position_double(device, nullptr, &x, &y);
  int scale = 1;
  if (auto* monitor =
          gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y))) {
    scale = gdk_monitor_get_scale_factor(monitor);
  }
  return std::pair{x * scale, y * scale};
}

std::optional<WebviewBounds> GtkToolkit::webview_bounds(WebviewId id) {
  auto* record = webview(id);
  if (!record || !record->view) return std::nullopt;
  auto* view = GTK_WIDGET(record->view);
  WebviewBounds bounds;
  auto* toplevel = gtk_widget_get_toplevel(view);
  const int scale = gtk_widget_get_scale_factor(view);
  int x = 0, y = 0;
  if (GTK_IS_WINDOW(toplevel) && gtk_widget_get_realized(view)) {
    gtk_widget_translate_coordinates(view, toplevel, 0, 0, &x, &y);
  }
  bounds.position = {x * scale, y * scale};
  bounds.size = {static_cast<std::uint32_t>(gtk_widget_get_allocated_width(view) * scale),
                 static_cast<std::uint32_t>(gtk_widget_get_allocated_height(view) * scale)};
  return bounds;
}

void GtkToolkit::change_webview(WebviewId id, WebviewChange change) {
  auto* record = webview(id);
  if (!record || !record->view) return;
  auto* view = record->view;
  auto* widget = GTK_WIDGET(view);
  const int scale = gtk_widget_get_scale_factor(widget);

  if (const auto* size = std::get_if<webview_change::Size>(&change)) {
    gtk_widget_set_size_request(widget, static_cast<int>(size->size.width) / scale,
                                static_cast<int>(size->size.height) / scale);
  } else if (const auto* position = std::get_if<webview_change::Position>(&change)) {
    // The view sits in its window's box: a position is a margin from the box's corner.
    gtk_widget_set_margin_start(widget, position->position.x / scale);
    gtk_widget_set_margin_top(widget, position->position.y / scale);
  } else if (std::holds_alternative<webview_change::Focus>(change)) {
    gtk_widget_grab_focus(widget);
  } else if (const auto* resize = std::get_if<webview_change::AutoResize>(&change)) {
    gtk_widget_set_hexpand(widget, resize->value);
    gtk_widget_set_vexpand(widget, resize->value);
    if (auto* box = gtk_widget_get_parent(widget); box && GTK_IS_BOX(box)) {
      gtk_box_set_child_packing(GTK_BOX(box), widget, resize->value, resize->value, 0,
                                GTK_PACK_START);
    }
  } else if (const auto* zoom = std::get_if<webview_change::Zoom>(&change)) {
    webkit_web_view_set_zoom_level(view, zoom->factor);
  } else if (const auto* background = std::get_if<webview_change::Background>(&change)) {
    const GdkRGBA color = to_gdk(background->color.value_or(Rgba{255, 255, 255, 255}));
    webkit_web_view_set_background_color(view, &color);
  } else if (const auto* visible = std::get_if<webview_change::Visible>(&change)) {
    visible->value ? gtk_widget_show(widget) : gtk_widget_hide(widget);
  } else if (std::holds_alternative<webview_change::Close>(change)) {
    if (auto* owner = window(record->window); owner && owner->webview == id) owner->webview = 0;
    const std::string key = record->data_key;
    m_webviews.erase(id);
    gtk_widget_destroy(widget);
    release_context(key);
  } else if (const auto* reparent = std::get_if<webview_change::Reparent>(&change)) {
    auto* target = window(reparent->window);
    if (!target || reparent->window == record->window) return;
    if (auto* owner = window(record->window); owner && owner->webview == id) owner->webview = 0;
    g_object_ref(widget);
    if (auto* parent = gtk_widget_get_parent(widget)) {
      gtk_container_remove(GTK_CONTAINER(parent), widget);
    }
    gtk_box_pack_start(GTK_BOX(target->box), widget, TRUE, TRUE, 0);
    g_object_unref(widget);
    gtk_widget_show(widget);
    record->window = reparent->window;
    if (!target->webview) target->webview = id;
  } else if (std::holds_alternative<webview_change::ClearBrowsingData>(change)) {
    webkit_website_data_manager_clear(webkit_web_view_get_website_data_manager(view),
                                      WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
  } else if (std::holds_alternative<webview_change::Print>(change)) {
    auto* operation = webkit_print_operation_new(view);
    auto* owner = window(record->window);
    webkit_print_operation_run_dialog(operation, owner ? owner->window : nullptr);
    g_object_unref(operation);
  }
}

namespace {

// The desktop's launcher API: one signal per change, with only the properties that change.
// Without a session bus there is nobody to tell.
void launcher_update(const std::string& app_id, GVariantBuilder* properties) {
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
    g_variant_builder_clear(properties);
    return;
  }
  GError* error = nullptr;
  auto* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    g_variant_builder_clear(properties);
    return;
  }
  const std::string uri = "application://" + app_id;
  g_dbus_connection_emit_signal(bus, nullptr, "/io/varnek/launcher",
                                "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", uri.c_str(), properties), &error);
  g_clear_error(&error);
  g_object_unref(bus);
}

}  // namespace

void GtkToolkit::set_badge(const std::string& app_id, std::optional<std::int64_t> count,
                           std::optional<std::string>) {
  // The launcher API shows numbers only; a text badge is not shown.
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(!!count));
  launcher_update(app_id, &properties);
}

void GtkToolkit::set_progress(const std::string& app_id, std::optional<double> progress) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "progress",
                        g_variant_new_double(progress.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(!!progress));
  launcher_update(app_id, &properties);
}

}  // namespace ombrel::platform::gtk

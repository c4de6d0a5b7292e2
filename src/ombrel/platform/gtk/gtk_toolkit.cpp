/*
 * Starts GTK, runs the main loop and keeps the records of native windows and web views by id.
 * create_toolkit opens the display under a time limit and checks the sandbox before it makes a
 * GtkToolkit. The signal handlers map a widget back to its id, compare new values with those in
 * the record and hand changes to emit, which drops them once the window is gone or the loop has
 * ended. Sizes and positions are reported in physical pixels, GTK's own times the scale. A
 * destroyed window ends in window_destroyed, and the last one leads to the exit.
 */
#include "ombrel/platform/gtk/gtk_toolkit.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ombrel/base/fatal.h"
#include "ombrel/platform/creation_changes.h"
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

// Runs a posted task once. Removing the source makes GLib call delete_task, so the function must
// not be freed here as well.
gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// GDK measures in application pixels, a Monitor in physical ones: 1920 by 1080 at x 1920 with
// scale 2 becomes 3840 by 2160 at x 3840. The name is left alone when no model is reported.
Monitor to_monitor(GdkMonitor* native) {
  Monitor monitor;
  const int scale = gdk_monitor_get_scale_factor(native);
  GdkRectangle area, work;
  gdk_monitor_get_geometry(native, &area);
  gdk_monitor_get_workarea(native, &work);
  if (const char* model = gdk_monitor_get_model(native)) monitor.name = model;
  monitor.scale_factor = scale;
  monitor.position = {area.x * scale, area.y * scale};
  monitor.size = {static_cast<std::uint32_t>(area.width * scale),
                  static_cast<std::uint32_t>(area.height * scale)};
  monitor.work_position = {work.x * scale, work.y * scale};
  monitor.work_size = {static_cast<std::uint32_t>(work.width * scale),
                       static_cast<std::uint32_t>(work.height * scale)};
  return monitor;
}

GtkToolkit* self(gpointer data) { return static_cast<GtkToolkit*>(data); }

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* toolkit = self(data);
  toolkit->close_window(toolkit->window_of(GTK_WINDOW(widget)));
  return TRUE;  // the close is ours to carry out
}

void on_destroy(GtkWidget* widget, gpointer data) {
  auto* toolkit = self(data);
  // release_window erases its record before it destroys the widget, so the lookup gives 0 here and
  // no event goes out.
  if (auto id = toolkit->window_of(GTK_WINDOW(widget))) toolkit->window_destroyed(id);
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* toolkit = self(data);
  auto id = toolkit->window_of(GTK_WINDOW(widget));
  auto* native = toolkit->window(id);
  if (!native) return FALSE;
  const int scale = gtk_widget_get_scale_factor(widget);
  PhysicalPosition position{event->x * scale, event->y * scale};
  if (position != native->last_position) {
    native->last_position = position;
    WindowEvent moved;
    moved.kind = WindowEvent::Kind::Moved;
    moved.position = position;
    toolkit->emit(id, moved);
  }
  return FALSE;
}

gboolean on_focus(GtkWidget* widget, GdkEventFocus* event, gpointer data) {
  auto* toolkit = self(data);
  // The attention asked for has been given.
  if (event->in) gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
  WindowEvent focus;
  focus.kind = event->in ? WindowEvent::Kind::Focused : WindowEvent::Kind::Blurred;
  toolkit->emit(toolkit->window_of(GTK_WINDOW(widget)), focus);
  return FALSE;
}

void on_scale(GObject* object, GParamSpec*, gpointer data) {
  auto* toolkit = self(data);
  auto id = toolkit->window_of(GTK_WINDOW(object));
  auto* native = toolkit->window(id);
  if (!native) return;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
  if (scale == native->last_scale) return;
  native->last_scale = scale;
  WindowEvent changed;
  changed.kind = WindowEvent::Kind::ScaleFactorChanged;
  changed.scale_factor = scale;
  // The new inner size goes along with the scale: content of 800 by 600 at scale 2 is 1600 by 1200
  // physical pixels.
  const auto content = toolkit->content_extent(*native);
  changed.size = {static_cast<std::uint32_t>(content.width * scale),
                  static_cast<std::uint32_t>(content.height * scale)};
  toolkit->emit(id, changed);
}

// The content area's size is the window's inner size.
void on_content_size(GtkWidget* content, GdkRectangle* allocation, gpointer data) {
  auto* toolkit = self(data);
  auto id = toolkit->window_of(GTK_WINDOW(gtk_widget_get_toplevel(content)));
  auto* native = toolkit->window(id);
  if (!native) return;
  // The size hints were made for the frame extent kept in hinted_frame. When another extent is
  // measured they are made again; a window without limits skips the measuring.
  const bool limited =
      native->min_width || native->min_height || native->max_width || native->max_height;
  if (limited && toolkit->frame_extent(*native) != native->hinted_frame) {
    toolkit->apply_size_hints(*native);
  }
  const int scale = gtk_widget_get_scale_factor(content);
  PhysicalSize size{static_cast<std::uint32_t>(allocation->width * scale),
                    static_cast<std::uint32_t>(allocation->height * scale)};
  if (size == native->last_size) return;
  native->last_size = size;
  WindowEvent resized;
  resized.kind = WindowEvent::Kind::Resized;
  resized.size = size;
  toolkit->emit(id, resized);
}

// Every web view at its bounds; the overlay's own size owes nothing to them, so the window's
// limits alone bound the window.
gboolean on_place_child(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* allocation,
                        gpointer data) {
  auto* toolkit = self(data);
  auto* record = WEBKIT_IS_WEB_VIEW(child)
                     ? toolkit->webview(toolkit->webview_of(WEBKIT_WEB_VIEW(child)))
                     : nullptr;
  if (!record) return FALSE;
  const auto placed = record->layout.place({gtk_widget_get_allocated_width(GTK_WIDGET(overlay)),
                                            gtk_widget_get_allocated_height(GTK_WIDGET(overlay))});
  *allocation = {placed.x, placed.y, placed.size.width, placed.size.height};
  return TRUE;
}

}  // namespace

gboolean remember_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* toolkit = self(data);
  if (auto* native =
          toolkit->window(toolkit->window_of(GTK_WINDOW(gtk_widget_get_toplevel(widget))))) {
    // The event belongs to GTK and lasts only for the signal, so a copy is kept; reset lets go of
    // the one before.
    native->last_press.reset(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    return toolkit->browser_button(*native, *event);
  }
  return FALSE;
}

// Gives an empty string when the path cannot be converted, as for a relative one. Special
// characters are escaped: a space becomes %20.
std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

// g_bytes_new copies the pixels, so the icon may go once this returns, and the pixbuf holds its
// own reference to the copy. Rows are packed: 32 pixels of four 8-bit channels make a stride of
// 128 bytes. The caller owns the result.
GdkPixbuf* pixbuf_from(const Icon& icon) {
  auto* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  auto* pixbuf = gdk_pixbuf_new_from_bytes(
      bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(std::size_t{icon.width} * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

Theme GtkToolkit::desktop_theme() const {
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
  // Either sign is enough: a theme named "Adwaita-dark" is dark even when no preference is set.
  // The name may be null and is tested first.
  const bool dark = m_desktop_prefers_dark || (name && g_str_has_suffix(name, "-dark"));
  g_free(name);
  return dark ? Theme::Dark : Theme::Light;
}

Theme GtkToolkit::theme_of(const NativeWindow& native) const {
  // The window's own theme wins over the application's, and that over the desktop's: a window set
  // to Light stays so while the application is Dark.
  return native.theme.value_or(m_app_theme.value_or(desktop_theme()));
}

namespace {

void on_theme(GObject*, GParamSpec*, gpointer data) {
  auto* toolkit = self(data);
  toolkit->emit_theme();
}

}  // namespace

namespace {

// A display that takes the connection but never answers (a stale socket of a server that hangs)
// holds the display's opening for ever: the windowing library waits for its reply without a
// bound. A live display answers within milliseconds, so past this the process gives up.
constexpr auto kDisplayAnswerBound = std::chrono::seconds(5);

// Lives for the length of one call. The clock runs on a thread of its own, as the main thread is
// the one that may hang. Destroying the object in time stops the clock; otherwise the thread calls
// fatal after five seconds.
class DisplayWatch {
 public:
  DisplayWatch()
      : m_thread([this] {
          std::unique_lock lock(m_mutex);
          if (!m_answered.wait_for(lock, kDisplayAnswerBound, [this] { return m_done; })) {
            fatal("failed to initialise GTK: the display did not answer");
          }
        }) {}
  ~DisplayWatch() {
    {
      // The flag is set under the mutex, so the change cannot fall between the thread's check and
      // its sleep, which would leave the join waiting out the full bound.
      std::lock_guard lock(m_mutex);
      m_done = true;
    }
    m_answered.notify_one();
    m_thread.join();
  }
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

 private:
  std::mutex m_mutex;
  std::condition_variable m_answered;
  bool m_done = false;
  // Declared last, so the thread starts after the mutex, the condition and the flag it uses are
  // constructed.
  std::thread m_thread;
};

}  // namespace

Result<std::unique_ptr<Toolkit>> create_toolkit(ToolkitOptions options,
                                                std::unique_ptr<BrowserHandler> browser) {
  SandboxProbe sandbox;
  // Only the display's opening is watched: the rest of GTK's start may wait on slower services.
  bool opened;
  {
    DisplayWatch watch;
    opened = gdk_init_check(nullptr, nullptr);
  }
  // gtk_init_check is skipped when the display did not open. A missing display is reported ahead
  // of a sandbox problem.
  if (!opened || !gtk_init_check(nullptr, nullptr)) {
    return fail("failed to initialise GTK: no display");
  }
  // Unconfined web content is never a silent fallback.
  if (auto problem = sandbox.problem()) {
    report_sandbox_problem(options.product_name, *problem);
    return fail(*problem);
  }
  return std::unique_ptr<Toolkit>(new GtkToolkit(std::move(options), std::move(browser)));
}

GtkToolkit::GtkToolkit(ToolkitOptions options, std::unique_ptr<BrowserHandler> browser)
    : m_main_thread(std::this_thread::get_id()),
      m_options(std::move(options)),
      m_browser(std::move(browser)) {
  auto* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
  m_desktop_prefers_dark = m_toolkit_prefers_dark = prefer_dark;
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme),
                   this);
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme), this);
  watch_color_scheme();
  set_default_icon();
}

GtkToolkit::~GtkToolkit() {
  stop_watching_network();
  stop_watching_color_scheme();
  // Its windows go with it: their signals would otherwise reach a toolkit that is gone.
  for (auto& [_, record] : m_webviews) {
    if (record.view) g_signal_handlers_disconnect_by_data(record.view, this);
  }
  for (auto& [_, native] : m_windows) {
    if (native.destroyed) continue;
    // Disconnected before the destroy: on_destroy would otherwise call window_destroyed, which
    // erases from m_windows while this loop walks it.
    g_signal_handlers_disconnect_by_data(native.window, this);
    g_signal_handlers_disconnect_by_data(native.content, this);
    gtk_widget_destroy(GTK_WIDGET(native.window));
  }
  for (auto& [_, shared] : m_contexts) forget_context(shared.context);
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
}

// Moves the task to the heap and hands it to the main loop. Default priority, higher than idle,
// keeps it from waiting behind redraws. delete_task frees it even if the source is removed without
// having run.
void GtkToolkit::post(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                  delete_task);
}

void GtkToolkit::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  // A negative delay counts as 0; cast to guint without the clamp, -5 would be a wait of about 49
  // days.
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::int64_t>(0, delay.count())),
                     run_task, new std::function<void()>(std::move(task)), delete_task);
}

// Blocks until gtk_main is quit and returns the status set by request_exit or terminate. The
// handler is borrowed and has to live until end_loop clears the pointer.
int GtkToolkit::run(RunHandler& handler) {
  m_handler = &handler;
  // Ahead of the tasks posted before the loop: launching is over before they run.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* toolkit = static_cast<GtkToolkit*>(data);
        if (toolkit->m_handler) toolkit->m_handler->on_ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  return m_exit_status;
}

void GtkToolkit::end_loop() {
  if (m_loop_ended) return;
  // Set before on_exit, so a request_exit or terminate made from that callback returns at once
  // instead of ending the loop a second time.
  m_loop_ended = true;
  if (m_handler) m_handler->on_exit();
  m_handler = nullptr;  // nothing is reported after the exit
  gtk_main_quit();
}

void GtkToolkit::request_exit(std::optional<int> code) {
  if (m_loop_ended) return;
  // True from the handler keeps the program running, and the code is dropped. Without a handler
  // the exit goes ahead.
  if (m_handler && m_handler->on_exit_requested(code)) return;
  m_exit_status = code.value_or(0);
  end_loop();
}

// Unlike request_exit this does not ask the handler, which still gets on_exit through end_loop.
void GtkToolkit::terminate() {
  if (m_loop_ended) return;
  m_exit_status = 0;
  end_loop();
}

std::vector<Monitor> GtkToolkit::monitors() {
  std::vector<Monitor> out;
  auto* display = gdk_display_get_default();
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    out.push_back(to_monitor(gdk_display_get_monitor(display, i)));
  }
  return out;
}

std::optional<Monitor> GtkToolkit::primary_monitor() {
  auto* display = gdk_display_get_default();
  auto* primary = gdk_display_get_primary_monitor(display);
  // A desktop may name no primary monitor; the first one then stands in, and only a display with
  // none gives nothing.
  if (!primary && gdk_display_get_n_monitors(display) > 0) {
    primary = gdk_display_get_monitor(display, 0);
  }
  if (!primary) return std::nullopt;
  return to_monitor(primary);
}

std::optional<std::string> GtkToolkit::webview_version() {
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

// A record marked destroyed counts as absent, so code that runs during the teardown gets null and
// stops.
NativeWindow* GtkToolkit::window(WindowId id) {
  auto it = m_windows.find(id);
  return it == m_windows.end() || it->second.destroyed ? nullptr : &it->second;
}

NativeWebview* GtkToolkit::webview(WebviewId id) {
  auto it = m_webviews.find(id);
  return it == m_webviews.end() ? nullptr : &it->second;
}

WindowId GtkToolkit::window_of(GtkWindow* native) const {
  for (const auto& [id, record] : m_windows) {
    if (record.window == native && !record.destroyed) return id;
  }
  return 0;
}

WebviewId GtkToolkit::webview_of(WebKitWebView* view) const {
  for (const auto& [id, record] : m_webviews) {
    if (record.view == view) return id;
  }
  return 0;
}

void GtkToolkit::emit_theme() {
  // The ids are copied first because a handler told of the change may open or close windows, which
  // would upset a walk over m_windows. Each id is looked up again for the same reason.
  std::vector<WindowId> ids;
  for (const auto& [id, record] : m_windows) ids.push_back(id);
  for (auto id : ids) {
    auto* native = window(id);
    if (!native) continue;
    // A setting that changed what other windows show, or nothing at all, is no news here.
    const auto theme = theme_of(*native);
    if (native->shown_theme == theme) continue;
    // Stored before the event goes out, so a nested call does not report the same change again.
    native->shown_theme = theme;
    WindowEvent changed;
    changed.kind = WindowEvent::Kind::ThemeChanged;
    changed.theme = theme;
    emit(id, changed);
  }
}

void GtkToolkit::emit(WindowId id, const WindowEvent& event) {
  if (m_handler && window(id)) m_handler->on_window_event(id, event, nullptr);
}

Result<WindowId> GtkToolkit::create_window(const WindowAttributes& attributes) {
  auto* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return fail("failed to create window");
  auto* window = GTK_WINDOW(widget);
  const WindowId id = m_next_id++;
  NativeWindow& native = m_windows[id];
  native.window = window;
  native.last_scale = gtk_widget_get_scale_factor(widget);
  native.shown_theme = theme_of(native);
  join_application(window);

  gtk_window_set_title(window, attributes.title.c_str());
  native.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), native.box);
  native.content = gtk_overlay_new();
  gtk_box_pack_end(GTK_BOX(native.box), native.content, TRUE, TRUE, 0);
  native.accel_group = gtk_accel_group_new();
  gtk_window_add_accel_group(window, native.accel_group);
  g_object_unref(native.accel_group);  // the window holds it from here
  build_menu_bar(id);

  // The default size covers the menu bar too, so its height is added: 600 of content with a bar of
  // 25 asks for 625.
  gtk_window_set_default_size(window, static_cast<int>(attributes.inner_size.width),
                              static_cast<int>(attributes.inner_size.height) + bar_height(native));
  if (attributes.position) {
    gtk_window_move(window, static_cast<int>(attributes.position->x),
                    static_cast<int>(attributes.position->y));
  }
  gtk_window_set_focus_on_map(window, attributes.focus && attributes.focusable);
  if (attributes.window_classname) {
    gtk_widget_set_name(widget, attributes.window_classname->c_str());
  }
  if (attributes.transparent) {
    // The visual has to be chosen before the window is realized, hence ahead of the show.
    // App-paintable keeps GTK from drawing the theme's background over the transparency.
    if (auto* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, visual);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  if (attributes.parent) {
    if (auto* parent = this->window(*attributes.parent)) {
      gtk_window_set_transient_for(window, parent->window);
    }
  }
  const double scale = native.last_scale;
  for (const auto& change : setup_changes(attributes, scale)) {
    // The application's default is the toolkit's own (set_default_icon).
    const bool default_icon = std::holds_alternative<window_change::WindowIcon>(change) &&
                              attributes.icon_is_default && !m_options.product_icons.empty();
    if (!default_icon) apply(id, native, change);
  }

  // Connected after the setup, so the changes made above raise no events through these handlers.
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus), this);
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale), this);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(menu_key_press), this);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(remember_press), this);
  g_signal_connect(native.content, "size-allocate", G_CALLBACK(on_content_size), this);
  g_signal_connect(native.content, "get-child-position", G_CALLBACK(on_place_child), this);

  if (attributes.visible) {
    gtk_widget_show_all(widget);
    for (const auto& change : shown_changes(attributes)) apply(id, native, change);
  } else {
    // The window itself stays hidden, but its contents are marked visible, so showing the window
    // later is enough.
    gtk_widget_show_all(native.box);
  }
  return id;
}

void GtkToolkit::release_window(WindowId id) {
  auto it = m_windows.find(id);
  if (it == m_windows.end()) return;
  auto* widget = GTK_WIDGET(it->second.window);
  it->second.destroyed = true;  // no Destroyed event for a window nobody saw
  m_windows.erase(it);
  gtk_widget_destroy(widget);
}

void GtkToolkit::destroy_window(WindowId id) {
  // The record is dealt with by the destroy signal, through on_destroy and window_destroyed.
  if (auto* native = window(id)) gtk_widget_destroy(GTK_WIDGET(native->window));
}

void GtkToolkit::window_destroyed(WindowId id) {
  auto* native = window(id);
  if (!native) return;
  WindowEvent destroyed;
  destroyed.kind = WindowEvent::Kind::Destroyed;
  // Must precede the destroyed mark: emit looks the window up and drops events for one already
  // marked.
  emit(id, destroyed);
  native->destroyed = true;
  for (auto it = m_webviews.begin(); it != m_webviews.end();) {
    if (it->second.window == id) {
      release_context(it->second.data_key);
      it = m_webviews.erase(it);
    } else {
      ++it;
    }
  }
  const bool themed = native->theme.has_value();
  m_windows.erase(id);
  if (themed) apply_theme();  // its theme no longer stands
  if (!m_windows.empty()) return;
  // A quit still waiting for a page ends with the last window, however it went.
  if (m_quitting) {
    terminate();
  } else {
    // Without a code the status becomes 0, unless the handler keeps the program running with no
    // window.
    request_exit(std::nullopt);
  }
}

std::optional<double> GtkToolkit::scale_factor(WindowId id) {
  auto* native = window(id);
  if (!native) return std::nullopt;
  return gtk_widget_get_scale_factor(GTK_WIDGET(native->window));
}

}  // namespace ombrel::platform::gtk

// Shared between the GTK backend's files; includes GTK and WebKit. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <set>
#include <thread>

#include "ombrel/platform/browser_handler.h"
#include "ombrel/platform/gtk/gtk_notifications.h"
#include "ombrel/platform/gtk/gtk_toolkit.h"
#include "ombrel/platform/webview_layout.h"

namespace ombrel::platform::gtk {

class GtkToolkit;

// A new web context (gtk_web_contexts.cpp): private, or keeping its data in `directory` (the
// program's own folder when none), with persistent cookies and the sandbox.
WebKitWebContext* new_web_context(bool incognito, const std::optional<std::string>& directory);
// Why the engine's sandbox cannot start here at all (its programs missing); nullopt when they
// are there or the sandbox has been switched off.
std::optional<std::string> sandbox_missing();
// A try of the sandbox's namespaces, started at construction and read by `problem` (which
// waits for it): started before GTK's own start-up, it costs the start-up nothing.
class SandboxProbe {
 public:
  SandboxProbe();
  ~SandboxProbe() { (void)problem(); }  // reaps the probe
  SandboxProbe(const SandboxProbe&) = delete;
  SandboxProbe& operator=(const SandboxProbe&) = delete;
  // Why no web page can be shown; nullopt when the sandbox starts or has been switched off.
  std::optional<std::string> problem();

 private:
  GPid m_pid = 0;
  int m_errors = -1;
  std::string m_failure;
};
// Tells the user, in a dialog, that no page can be shown.
void report_sandbox_problem(const std::string& product_name, const std::string& problem);

// The file: URI of an absolute path; empty when it has none.
std::string file_uri(const std::string& path);
// A new reference to the icon's RGBA pixels as a pixbuf.
GdkPixbuf* pixbuf_from(const Icon& icon);
// "button-press-event" handler of a window and its web views (`data`: the toolkit): keeps the
// press as the window's last, what a popup or a drag is tied to.
gboolean remember_press(GtkWidget* widget, GdkEventButton* event, gpointer data);

// A window's "key-press-event" handler (`data`: the toolkit): the history keys, the focused web
// view, the menu's shortcuts and mnemonics, then the find bar's keys (gtk_browser_keys.cpp).
gboolean menu_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data);

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GdkEventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};

// Everything the backend keeps for one window beyond GTK's own state.
struct NativeWindow {
  GtkWindow* window = nullptr;
  GtkWidget* box = nullptr;  // menu bar above the content
  GtkWidget* menu_bar = nullptr;
  GtkWidget* content = nullptr;  // an overlay: each web view at its exact bounds
  GtkAccelGroup* accel_group = nullptr;
  std::optional<Menu> own_menu;  // in place of the application menu
  WebviewId webview = 0;
  // Flags GTK keeps nowhere, or keeps for the window manager only.
  bool maximizable = true;
  bool minimizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;  // its own; the application's dock visibility adds to it
  std::optional<Theme> theme;
  std::optional<Theme> shown_theme;  // the last one reported to its pages
  std::unique_ptr<GtkCssProvider, GObjectUnref> background;
  // Limits of the content area in GDK units, kept apart from the menu bar and the web views.
  std::optional<int> min_width, min_height, max_width, max_height;
  Extent hinted_frame;  // what the window adds around the content, when the hints were set
  // The cursor over the whole window, web views included; nullopt leaves the page's own.
  std::optional<std::string> cursor;
  bool cursor_visible = true;
  std::unique_ptr<GdkCursor, GObjectUnref> shown_cursor;
  bool hidden_by_app = false;
  // Find in the page (gtk_find_bar.cpp), made when first opened.
  GtkWidget* find_bar = nullptr;
  GtkWidget* find_entry = nullptr;
  GtkWidget* find_status = nullptr;
  // The last button press in the window: what a popup or a move drag is tied to.
  std::unique_ptr<GdkEvent, GdkEventFree> last_press;
  // Carried out by the backend when no window manager runs.
  bool maximized = false;
  bool fullscreen = false;
  bool minimized = false;
  GdkRectangle restore{};
  PhysicalSize last_size;
  PhysicalPosition last_position;
  int last_scale = 1;
  bool destroyed = false;
};

// The input event a popup or a drag is tied to: the one being handled (a button press only, with
// `presses_only`), else on Wayland the window's last press (the compositor acts only for an event
// it knows); else none: an X server takes the current time, where an old press could be refused.
std::unique_ptr<GdkEvent, GdkEventFree> triggering_event(const NativeWindow& native,
                                                          bool presses_only);
// The menu bar's height in GDK units; 0 without one.
int bar_height(const NativeWindow& native);

struct NativeWebview {
  WebKitWebView* view = nullptr;
  WindowId window = 0;
  WebviewAttributes attributes;
  WebviewLayout layout;  // GDK units, inside its window's content
  std::string data_key;  // which shared web context it uses
  bool leaving = false;  // asked to close: waiting for its page's beforeunload answer
  // A drag over the view: its paths are fetched once on entry and once on drop.
  bool drag_inside = false;
  bool drag_entering = false;
  bool drop_pending = false;
  PhysicalPosition drag_position;
  // Counts the top frame's loads, so that a late DOMContentLoaded of a replaced one is dropped.
  unsigned load_generation = 0;
  bool had_input = false;
};

class GtkToolkit final : public Toolkit {
 public:
  GtkToolkit(ToolkitOptions options, std::unique_ptr<BrowserHandler> browser);
  ~GtkToolkit() override;

  void post(std::function<void()> task) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }
  int run(RunHandler& handler) override;
  void request_exit(std::optional<int> code) override;
  void terminate() override;
  void quit() override;  // gtk_leave_page.cpp
  std::vector<Monitor> monitors() override;
  std::optional<Monitor> primary_monitor() override;
  std::optional<std::string> webview_version() override;
  // Menus (gtk_menu.cpp).
  void set_application_name(const std::string& name) override;
  void set_application_menu(const Menu& menu) override;
  void set_window_menu(WindowId window, std::optional<Menu> menu) override;
  void popup_menu(WindowId window, const Menu& menu, std::optional<PhysicalPosition> at) override;
  Result<WindowId> create_window(const WindowAttributes& attributes) override;
  void release_window(WindowId window) override;
  void close_window(WindowId window) override;  // gtk_leave_page.cpp
  void destroy_window(WindowId window) override;
  std::optional<double> scale_factor(WindowId window) override;
  Result<WebviewId> create_webview(WindowId window, WebviewAttributes attributes) override;
  void evaluate_script(WebviewId webview, const std::string& script) override;
  std::optional<std::string> webview_url(WebviewId webview) override;

  // The application as a whole (gtk_app.cpp).
  void set_application_visible(bool visible) override;
  void set_theme(std::optional<Theme> theme) override;
  void set_dock_visibility(bool visible) override;
  Result<void> release_data_directory(const std::string& directory) override;

  // One instance per user session (gtk_instance.cpp).
  Result<InstanceRole> claim_instance(const std::string& app_id) override;
  void release_instance() override;
  void hand_over_instance() override;

  // Window and web-view commands (gtk_window_commands.cpp).
  std::optional<WindowState> window_state(WindowId window) override;
  void change_window(WindowId window, WindowChange change) override;
  std::optional<std::pair<double, double>> cursor_position() override;
  std::optional<WebviewBounds> webview_bounds(WebviewId webview) override;
  void change_webview(WebviewId webview, WebviewChange change) override;  // gtk_webview_changes.cpp
  // The launcher entry (gtk_launcher_badge.cpp).
  void set_badge(const std::string& app_id, std::optional<std::int64_t> count,
                 std::optional<std::string> label) override;
  void set_progress(const std::string& app_id, std::optional<double> progress) override;

  // Used by the signal handlers of the backend's files.
  RunHandler* handler() const { return m_handler; }
  const std::string& product_name() const { return m_options.product_name; }
  NativeWindow* window(WindowId id);
  NativeWebview* webview(WebviewId id);
  WindowId window_of(GtkWindow* window) const;
  WebviewId webview_of(WebKitWebView* view) const;
  void await_dom_content_loaded(WebKitWebView* view, WebviewId id, unsigned generation,
                                const std::string& world);
  void window_destroyed(WindowId id);
  void emit(WindowId id, const WindowEvent& event);
  // ThemeChanged to every window, with the theme each shows.
  void emit_theme();
  void build_menu_bar(WindowId id);
  void activate_predefined(WindowId id, PredefinedItem item, const AboutMetadata& about);
  // What a window shows: its own theme, else the application's, else the desktop's.
  Theme theme_of(const NativeWindow& native) const;
  Theme desktop_theme() const;
  // Geometry (gtk_window_commands.cpp): the content area's extent in GDK units, the window's
  // size hints from its limits, a web view placed in its window's content.
  Extent content_extent(const NativeWindow& native) const;
  void apply_size_hints(NativeWindow& native);
  Extent frame_extent(const NativeWindow& native) const;
  void attach_webview(NativeWindow& native, WebviewId id, WebKitWebView* view);
  void apply_cursor(NativeWindow& native);
  void apply_taskbar(NativeWindow& native);

  // Failed loads, ended web processes and connectivity, reported to the web view's handlers
  // (gtk_load_failure.cpp).
  void watch_load_failures(WebKitWebView* view);
  void stop_watching_network();
  // Closing and quitting (gtk_leave_page.cpp): CloseRequested, false when prevented; each page
  // of the window asked to leave, the window destroyed once all agreed; a web view's "close".
  bool close_requested(WindowId id);
  void leave_pages(WindowId id);
  // The pages of window `id` (of every window: nullopt) marked as asked to leave.
  std::vector<WebKitWebView*> mark_leaving(std::optional<WindowId> id);
  void ask_to_leave(const std::vector<WebKitWebView*>& views);
  void watch_close(WebKitWebView* view);
  // Automation sessions (gtk_automation.cpp).
  void allow_automation(WebKitWebContext* context);
  // Browser features: permission requests (gtk_permissions.cpp), web notifications
  // (gtk_web_notifications.cpp), downloads (gtk_downloads.cpp), print (gtk_print.cpp),
  // languages and spelling (gtk_languages.cpp).
  void watch_browser_features(WebKitWebContext* context);
  void watch_browser_features(WebKitWebView* view);
  void forget_context(WebKitWebContext* context);
  void watch_permissions(WebKitWebView* view);
  void seed_permissions(WebKitWebContext* context);
  void watch_notifications(WebKitWebView* view);
  void watch_downloads(WebKitWebContext* context);
  void watch_downloads(WebKitWebView* view);
  void watch_print(WebKitWebView* view);
  // The page of `view` through the engine's print dialog (a file in test programs).
  void print_page(WebKitWebView* view);
  // Find in the window's page (gtk_find_bar.cpp).
  void open_find_bar(NativeWindow& native);
  void close_find_bar(NativeWindow& native);
  bool find_bar_open(const NativeWindow& native) const;
  void step_find_bar(NativeWindow& native, bool forward);
  // The browser's own keys and buttons; true when taken (gtk_browser_keys.cpp): the history's,
  // before the page, and the find bar's, that the page left alone.
  bool history_key(NativeWindow& native, const GdkEventKey& event);
  bool find_key(NativeWindow& native, const GdkEventKey& event);
  bool browser_button(NativeWindow& native, const GdkEventButton& event);
  // The web view's accessible name follows its page's title (gtk_accessibility.cpp).
  void name_accessible(WebKitWebView* view);
  // The desktop's colour scheme (gtk_color_scheme.cpp); nullopt: no preference, the toolkit's
  // own setting stands.
  void watch_color_scheme();
  void stop_watching_color_scheme();
  void set_desktop_dark(std::optional<bool> dark);
  // The application object windows belong to, once the instance is claimed (gtk_instance.cpp).
  GtkApplication* application() const;
  // Makes `window` the application's, with the identifier as its app id; the default icon
  // and the About logo (gtk_identity.cpp).
  void join_application(GtkWindow* window);
  bool icon_installed() const;
  void set_default_icon();
  void set_about_logo(GtkAboutDialog* dialog) const;
  void set_up_languages(WebKitWebContext* context);  // gtk_languages.cpp
  DesktopNotifications& notifications() { return m_notifications; }
  BrowserHandler& browser() { return *m_browser; }

 private:
  friend struct WebviewSignals;
  friend struct WindowSignals;
  friend struct LoadFailureSignals;
  friend struct AutomationSignals;
  friend struct LeaveSignals;
  friend struct InstanceSignals;
  struct Instance;
  struct InstanceDeleter {
    void operator()(Instance* instance) const;
  };
  friend struct PermissionSignals;
  friend struct ColorSchemeSignals;
  friend struct DownloadSignals;
  WebKitWebContext* context_for(WebviewId id, const WebviewAttributes& attributes,
                                std::string& key);
  void release_context(const std::string& key);
  void end_loop();
  void apply(WindowId id, NativeWindow& native, const WindowChange& change);
  void apply_flag(NativeWindow& native, WindowFlag flag, bool on);
  void apply_theme();

  std::thread::id m_main_thread;
  ToolkitOptions m_options;
  RunHandler* m_handler = nullptr;
  bool m_loop_ended = false;
  bool m_quitting = false;  // every page was asked to leave; the loop ends once all agreed
  int m_exit_status = 0;
  std::optional<Menu> m_menu;
  bool m_application_named = false;
  std::map<WindowId, NativeWindow> m_windows;
  std::map<WebviewId, NativeWebview> m_webviews;
  struct SharedContext {
    WebKitWebContext* context = nullptr;
    int users = 0;
    bool keep = false;
    std::set<std::string> schemes;
  };
  std::map<std::string, SharedContext> m_contexts;
  std::uint64_t m_next_id = 1;
  bool m_dock_visible = true;
  std::optional<Theme> m_app_theme;
  // Windows with a theme of their own, latest last: GTK 3 has one theme for the application.
  std::vector<WindowId> m_themed;
  bool m_desktop_prefers_dark = false;
  bool m_toolkit_prefers_dark = false;  // GTK's own setting, as the toolkit started
  struct ColorScheme {
    GCancellable* cancel = nullptr;
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    GSettings* gnome = nullptr;
  };
  ColorScheme m_color_scheme;
  bool m_watching_network = false;
  std::unique_ptr<Instance, InstanceDeleter> m_instance;
  std::unique_ptr<BrowserHandler> m_browser;
  DesktopNotifications m_notifications{m_options.product_name, m_options.app_id};
  std::set<WebKitDownload*> m_downloads;  // running
};

}  // namespace ombrel::platform::gtk

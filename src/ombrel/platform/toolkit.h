// The native window and web-view toolkit: the one seam between the framework and a platform.
// Backends: gtk/ (GTK 3 + WebKitGTK, the real program) and headless/ (in memory, for tests).
//
// Threads: `post` and `is_main_thread` may be called from any thread; everything else only on
// the main thread, the one that created the toolkit and runs its loop. Handlers given to the
// toolkit are called on the main thread. Failures are `Result` errors carrying the toolkit's text.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ombrel/base/result.h"
#include "ombrel/platform/appearance.h"
#include "ombrel/platform/geometry.h"
#include "ombrel/platform/page_load.h"
#include "ombrel/platform/menu.h"

namespace ombrel::platform {

using WindowId = std::uint64_t;
using WebviewId = std::uint64_t;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct WindowAttributes {
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  std::optional<LogicalPosition> position;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  std::optional<Theme> theme;
  std::optional<Icon> icon;
  // `icon` is the application's default: a toolkit with a default of its own (the desktop's
  // icon theme, several sizes) shows that instead.
  bool icon_is_default = false;
  std::optional<WindowId> parent;
  std::optional<std::string> window_classname;
  std::optional<Rgba> background_color;
};

// A scheme request's body, read at most once and only when asked: a body nobody reads is never
// copied out of the engine, so a request that fails its header checks costs nothing.
class RequestBody {
 public:
  // Called on the main thread with the bytes, or with an error.
  using Done = std::function<void(Result<std::string>)>;
  // Reads without blocking the main thread and calls `done` on it; past `limit` bytes it stops
  // and fails with kBodyTooLarge.
  using Reader = std::function<void(std::size_t limit, Done done)>;

  RequestBody() = default;         // no body
  RequestBody(std::string bytes);  // NOLINT: a body already in hand converts
  explicit RequestBody(Reader reader) : m_reader(std::move(reader)) {}

  // Hands the body to `done`: at once for a body in hand, later for one the engine still holds.
  void read(std::size_t limit, Done done);

 private:
  Reader m_reader;
};

inline constexpr std::string_view kBodyTooLarge = "request body is larger than {} bytes";

// One request to a custom URI scheme.
struct SchemeRequest {
  std::string method;
  std::string uri;
  Headers headers;
  RequestBody body;

  // Case-insensitive lookup of the first header of that name.
  std::optional<std::string> header(std::string_view name) const;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;
  std::string body;
  // Released once the body is handed to the engine.
  std::shared_ptr<const void> hold = nullptr;
};

// Answers a scheme request once. May be called from any thread; the toolkit finishes the
// request on the main thread. Dropping it unanswered finishes the request with an error.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// Why a page's web process ended: it crashed or was killed, the engine's memory limit, or the
// engine ended it.
enum class WebProcessEnd { Crashed, OutOfMemory, Terminated };

struct InitScript {
  std::string source;
  bool main_frame_only = true;
};

// How a page reaches `ipc_handler`, supplied by the core and installed before every other script.
// The toolkit registers the message handler `handler_name` in the isolated world `world`; there
// `isolated_world_script` runs at document start in every frame, and `main_world_script` runs
// first, in the page's own world of the top frame. What reaches the handler is the text
// frame URL + "\n" + message; anything else is dropped.
struct IpcBridge {
  std::string world;
  std::string handler_name;
  std::string main_world_script;
  std::string isolated_world_script;
};

struct WebviewAttributes {
  std::string label;
  std::optional<std::string> url;  // nullopt: the web view starts empty
  std::optional<std::string> user_agent;
  IpcBridge ipc_bridge;
  std::vector<InitScript> init_scripts;
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  // Schemes whose pages count as secure contexts (as https does).
  std::vector<std::string> secure_schemes;
  // Posted by `window.ipc.postMessage(text)`, with the URL of the frame that posted it.
  std::function<void(std::string text, std::string frame_url)> ipc_handler;
  std::function<bool(const std::string& url)> navigation_handler;  // false denies
  // Every load event of the top frame, the core's own alternate pages included.
  std::function<void(const std::string& url, PageLoadEvent)> page_load_handler;
  // A top-level load of `url` failed. True: the core puts a page of its own in its place, so the
  // engine's error page is not shown.
  std::function<bool(const std::string& url, LoadError)> load_failure_handler;
  // The web process behind the page ended while it showed `url`; the web view stays, empty,
  // until it is given something to load.
  std::function<void(WebProcessEnd, const std::string& url)> web_process_handler;
  // The system reports network connectivity again.
  std::function<void()> connectivity_handler;
  bool drag_drop_enabled = true;
  bool transparent = false;
  bool focus = true;
  bool incognito = false;
  bool devtools = false;
  bool javascript_disabled = false;
  std::optional<Rgba> background_color;
  std::optional<std::string> data_directory;
  std::optional<std::string> proxy_url;
};

struct WindowEvent {
  enum class Kind {
    Resized,
    Moved,
    CloseRequested,
    Destroyed,
    Focused,
    Blurred,
    ScaleFactorChanged,
    ThemeChanged,
    DragEntered,
    DragOver,
    DragDropped,
    DragLeft,
  };
  Kind kind = Kind::Resized;
  PhysicalSize size;               // Resized, ScaleFactorChanged
  PhysicalPosition position;       // Moved, drag events
  double scale_factor = 1.0;       // ScaleFactorChanged
  Theme theme = Theme::Light;      // ThemeChanged
  std::vector<std::string> paths;  // DragEntered, DragDropped: raw bytes of each path
};

// What the window and webview command plugins ask of a window or web view. Geometry arrives in
// physical pixels: the core converts logical values with the window's scale factor first.
struct WindowState {
  std::string title;
  PhysicalPosition inner_position;
  PhysicalPosition outer_position;
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  double scale_factor = 1.0;
  Theme theme = Theme::Light;
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool visible = true;
  bool enabled = true;
  bool always_on_top = false;
};

enum class WindowFlag {
  Resizable,
  Enabled,
  Maximizable,
  Minimizable,
  Closable,
  Decorations,
  Shadow,
  AlwaysOnTop,
  AlwaysOnBottom,
  ContentProtected,
  Fullscreen,
  Focusable,
  SkipTaskbar,
  CursorGrab,
  CursorVisible,
  IgnoreCursorEvents,
  VisibleOnAllWorkspaces,
  Maximized,
  Minimized,
  Visible,
};

enum class ResizeEdge { East, North, NorthEast, NorthWest, South, SouthEast, SouthWest, West };

// Desktop effects behind the window content; names as pages write them.
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Rgba> color;
  bool operator==(const WindowEffects&) const = default;
};

// clang-format off
namespace window_change {
struct Flag { WindowFlag flag; bool value; };
struct Title { std::string title; };
struct Size { PhysicalSize size; };
// A minimum (or maximum) content size; a missing dimension has no limit.
struct Limit {
  bool maximum = false;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
};
struct Position { PhysicalPosition position; };
struct CursorPosition { PhysicalPosition position; };
struct Cursor { std::string name; };  // a CSS name, as GDK cursors are named
struct WindowIcon { Icon icon; };
struct Background { std::optional<Rgba> color; };
struct Effects { std::optional<WindowEffects> effects; };
struct WindowTheme { std::optional<Theme> theme; };
struct TitleBar { TitleBarStyle style; };
struct Attention { std::optional<bool> critical; };  // nullopt: no type given
struct ResizeDrag { ResizeEdge edge; };
struct MoveDrag {};
struct Focus {};
}  // namespace window_change
// clang-format on

using WindowChange =
    std::variant<window_change::Flag, window_change::Title, window_change::Size,
                 window_change::Limit, window_change::Position, window_change::CursorPosition,
                 window_change::Cursor, window_change::WindowIcon, window_change::Background,
                 window_change::Effects, window_change::WindowTheme, window_change::TitleBar,
                 window_change::Attention, window_change::ResizeDrag, window_change::MoveDrag,
                 window_change::Focus>;

struct WebviewBounds {
  PhysicalPosition position;  // inside its window's content
  PhysicalSize size;
  bool operator==(const WebviewBounds&) const = default;
};

// clang-format off
namespace webview_change {
struct Size { PhysicalSize size; };
struct Position { PhysicalPosition position; };
struct Focus {};
struct AutoResize { bool value; };
struct Zoom { double factor; };
struct Background { std::optional<Rgba> color; };
struct Visible { bool value; };
struct Close {};
struct Reparent { WindowId window; };
struct ClearBrowsingData {};
struct Print {};
struct Load { std::string url; };
// Shown as alternate content at an opaque origin: it holds no grant and reads nothing of the
// site, while the web view's address stays `url`.
struct AlternatePage { std::string html; std::string url; };
}  // namespace webview_change
// clang-format on

using WebviewChange =
    std::variant<webview_change::Size, webview_change::Position, webview_change::Focus,
                 webview_change::AutoResize, webview_change::Zoom, webview_change::Background,
                 webview_change::Visible, webview_change::Close, webview_change::Reparent,
                 webview_change::ClearBrowsingData, webview_change::Print, webview_change::Load,
                 webview_change::AlternatePage>;

// Chosen by the program when it creates its toolkit; the core reads no environment below this.
struct ToolkitOptions {
  // Hosts whose certificate web views accept whatever it is (test programs serve
  // self-signed HTTPS on the loopback). Empty in the product.
  std::vector<std::string> trusted_certificate_hosts;
  // Web views may be driven by automation (a WebDriver session): each data directory's web
  // storage stays open for the life of the process instead of closing with its last web view.
  bool webview_automation = false;
  // Names the product on the page shown when a site cannot be loaded, and to automation clients.
  std::string product_name;
  // The product's icon drawn at the sizes a desktop shows (largest last): the windows' default
  // icon and the About logo where the desktop's icon theme has none under the application id.
  std::vector<Icon> product_icons;
  // The desktop entry id: names the notifications' sender and icon, and the launcher entry.
  std::string app_id;
  // Test programs only: window.print() prints into this PDF file instead of showing the dialog.
  std::string print_to_file;
};

// Whether this process is the application's one instance in the user session.
enum class InstanceRole { Primary, Secondary };

// What the toolkit reports while its loop runs. Called on the main thread, from inside `run`
// only: nothing after `on_exit`.
class RunHandler {
 public:
  virtual ~RunHandler() = default;
  // Launching finished; called once, from inside the loop.
  virtual void on_ready() = 0;
  // For CloseRequested, setting *prevent_close keeps the window open.
  virtual void on_window_event(WindowId window, const WindowEvent& event, bool* prevent_close) = 0;
  virtual void on_menu_event(const std::string& item_id) = 0;
  // A predefined item was chosen, in `window` (nullopt: none). True when the core carried it
  // out (Quit, Close Window, Hide: see menu/); otherwise the toolkit performs the platform's
  // own action (editing, Minimize, About, ...).
  virtual bool on_predefined_item(std::optional<WindowId> window, PredefinedItem item) = 0;
  // The last window is gone (no code) or `request_exit` was called; true prevents the exit.
  virtual bool on_exit_requested(std::optional<int> code) = 0;
  // The loop is about to end; the last event.
  virtual void on_exit() = 0;
  // A later launch of the application asked this process, the primary instance, to come
  // forward.
  virtual void on_activated() = 0;
};

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // Any thread: runs `task` on the main thread soon, waking the loop. Tasks run one at a time
  // in the order they were posted, whichever threads posted them; those posted before `run`
  // run after `on_ready`. Tasks posted after the loop has ended never run.
  virtual void post(std::function<void()> task) = 0;
  // Main thread: runs `task` on the main thread once `delay` has passed and the loop runs.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;

  // Runs the loop until it ends; returns the exit status: the code given to the `request_exit`
  // that ended it, 0 for an exit without a code and for `terminate`.
  virtual int run(RunHandler& handler) = 0;
  // Asks for the end of the loop: the handler may prevent it. Ignored once the loop has ended.
  virtual void request_exit(std::optional<int> code) = 0;
  // Ends the loop as the system's terminate request does (no prevention). Ignored once ended.
  virtual void terminate() = 0;
  // The user's Quit: every page is asked to leave first (its beforeunload), then the loop ends
  // as `terminate` ends it. A page the user keeps keeps the program running; closing a window
  // afterwards gives the quit up.
  virtual void quit() = 0;

  // One instance per user session, claimed before `run` under the application's reverse-DNS
  // `app_id`. Primary: no other process holds it; later claims reach `on_activated` here.
  // Secondary: a running process holds it and has been asked to come forward; this one should
  // end. Fails when the platform can neither register nor reach the one that holds it.
  [[nodiscard]] virtual Result<InstanceRole> claim_instance(const std::string& app_id) = 0;
  // Gives the claim up at once, so that the next process to claim is the primary (a relaunch
  // must not find the process it replaces). Nothing when no claim is held.
  virtual void release_instance() = 0;
  // Gives the claim up to the program this one starts or executes next (a relaunch), without a
  // moment where a third launch could take it, where the claim allows that; else as
  // release_instance.
  virtual void hand_over_instance() { release_instance(); }

  // Empty when the platform reports no monitor; nullopt when there is none at all.
  virtual std::vector<Monitor> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  // The web engine's version; nullopt when the platform reports none.
  virtual std::optional<std::string> webview_version() = 0;

  // Menus. The toolkit builds native menus from descriptions; activating an item reports its
  // id through `RunHandler::on_menu_event` (predefined items: `on_predefined_item`).
  // The name the system reports for the application, which predefined titles show; set once,
  // before the first menu (later calls are ignored).
  virtual void set_application_name(const std::string& name) = 0;
  // Shown as the menu bar of every window that has no menu of its own.
  virtual void set_application_menu(const Menu& menu) = 0;
  // The window's own menu in place of the application menu; nullopt gives it back. Unknown
  // windows are ignored.
  virtual void set_window_menu(WindowId window, std::optional<Menu> menu) = 0;
  // Shows `menu` as a context menu over the window, at `at` (physical pixels from the top-left
  // corner of its content) or else at the pointer, tied to the input event being handled or the
  // last button press in the window. Returns without waiting for a choice; ignored for an
  // unknown window.
  virtual void popup_menu(WindowId window, const Menu& menu,
                          std::optional<PhysicalPosition> at) = 0;

  // The application as a whole.
  // false hides every shown window; true shows again the windows that the hide hid (a window
  // hidden on its own stays hidden).
  virtual void set_application_visible(bool visible) = 0;
  // Dark or light for every window without a theme of its own; nullopt follows the desktop.
  virtual void set_theme(std::optional<Theme> theme) = 0;
  // Whether the application's windows, those that exist and those created later, appear where
  // the desktop lists running applications. A window that skips the taskbar on its own keeps
  // doing so.
  virtual void set_dock_visibility(bool visible) = 0;
  // Lets go of the web-engine state kept for a data directory, so that the directory may be
  // deleted. Fails while a web view uses it; an unknown directory succeeds.
  [[nodiscard]] virtual Result<void> release_data_directory(const std::string& directory) = 0;

  // Fails with "failed to create window" when the platform refuses the window. Its flags,
  // limits and looks are applied as `change_window` applies them.
  [[nodiscard]] virtual Result<WindowId> create_window(const WindowAttributes& attributes) = 0;
  // Releases a window without any event (used when its web view cannot be created).
  virtual void release_window(WindowId window) = 0;
  // Closes as the close button does: CloseRequested first, which may be prevented, then each of
  // its pages is asked to leave (its beforeunload); the user may keep the page, and the window.
  virtual void close_window(WindowId window) = 0;
  // Destroys without asking. Its web views go with it: once Destroyed has been delivered they
  // evaluate nothing and have no URL.
  virtual void destroy_window(WindowId window) = 0;
  // nullopt for an unknown window.
  virtual std::optional<double> scale_factor(WindowId window) = 0;

  // Fails with "no such window" for an unknown window, or with the engine's text.
  [[nodiscard]] virtual Result<WebviewId> create_webview(WindowId window,
                                                         WebviewAttributes attributes) = 0;
  // Runs `script` in the top frame's page world without waiting for it. Before the first page
  // has loaded it runs in the empty document; an unknown web view runs nothing.
  virtual void evaluate_script(WebviewId webview, const std::string& script) = 0;
  // nullopt for an unknown web view and for one that has loaded nothing.
  virtual std::optional<std::string> webview_url(WebviewId webview) = 0;

  // Window and web-view commands. Unknown ids are ignored (queries answer nullopt); a change the
  // platform has no form for is accepted and recorded only, and the queries answer what was
  // asked (docs/desktop.md, "X11 and Wayland").
  virtual std::optional<WindowState> window_state(WindowId window) = 0;
  virtual void change_window(WindowId window, WindowChange change) = 0;
  // Physical pixels on the desktop; nullopt where the platform has no pointer.
  virtual std::optional<std::pair<double, double>> cursor_position() = 0;
  // Inside its window's content area, below the menu bar.
  virtual std::optional<WebviewBounds> webview_bounds(WebviewId webview) = 0;
  virtual void change_webview(WebviewId webview, WebviewChange change) = 0;
  // The application's entry where the desktop lists it; `app_id` names its desktop entry
  // ("<identifier>.desktop"). nullopt removes the badge or the progress bar (0 to 1). Without a
  // desktop that listens nothing happens.
  virtual void set_badge(const std::string& app_id, std::optional<std::int64_t> count,
                         std::optional<std::string> label) = 0;
  virtual void set_progress(const std::string& app_id, std::optional<double> progress) = 0;
};

}  // namespace ombrel::platform

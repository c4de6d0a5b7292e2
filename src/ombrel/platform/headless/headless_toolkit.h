// An in-memory toolkit for tests. Windows and web views are records; evaluated scripts are
// captured; window events, menu activations and launch completion are injected by the test.
// It keeps the toolkit's contract (tests/unit/platform/toolkit_contract.h holds it for both
// backends): handlers run on the main thread (the creating thread), `post` is thread-safe and
// queued tasks run in order. Instance claims are shared by the toolkits of one process, as the
// session bus is by the processes of one session. Permission requests and downloads, injected by
// the test, go to the browser handler as an engine's would.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "ombrel/platform/browser_handler.h"
#include "ombrel/platform/toolkit.h"
#include "ombrel/platform/webview_layout.h"

namespace ombrel::platform::headless {

struct WindowRecord {
  WindowAttributes attributes;
  PhysicalSize inner_size;
  PhysicalPosition position;
  double scale_factor = 1.0;
  bool destroyed = false;
  WindowState state;                  // what the queries answer
  std::vector<WindowChange> changes;  // every change asked for, in order
  std::optional<Theme> theme;         // its own; nullopt follows the application
  std::optional<std::string> cursor;  // nullopt: the page's own
  bool cursor_visible = true;
  bool cursor_grabbed = false;
  bool urgent = false;
  bool skip_taskbar = false;  // its own setting
  bool hidden_by_app = false;
  window_change::Limit min{false, {}, {}};
  window_change::Limit max{true, {}, {}};
};

struct WebviewRecord {
  WindowId window = 0;
  WebviewAttributes attributes;
  std::vector<std::string> evaluated;
  WebviewLayout layout;
  bool visible = true;
  double zoom = 1.0;
  std::optional<Rgba> background;
  std::vector<WebviewChange> changes;
  bool page_stays = false;  // its page's beforeunload is answered Stay
};

class HeadlessToolkit : public Toolkit {
 public:
  // Without a browser handler no page may ask for a permission or download anything.
  explicit HeadlessToolkit(std::unique_ptr<BrowserHandler> browser = nullptr);
  ~HeadlessToolkit() override;

  // Test controls (main thread).
  void set_monitors(std::vector<Monitor> monitors) { m_monitors = std::move(monitors); }
  void set_fail_window_creation(bool fail) { m_fail_windows = fail; }
  void set_fail_webview_creation(std::optional<std::string> error) { m_fail_webviews = error; }
  // Whether the user answers Stay when the web view's page asks before it is left.
  void set_page_stays(WebviewId webview, bool stays) { m_webviews[webview].page_stays = stays; }
  // Delivers a window event as the platform would (a close request may be prevented).
  void emit_window_event(WindowId window, const WindowEvent& event);
  void activate_menu_item(const std::string& id);
  // A predefined item chosen in `window`. Of the platform's own actions only About is
  // simulated: it records the metadata the panel shows.
  void choose_predefined_item(std::optional<WindowId> window, PredefinedItem item,
                              const AboutMetadata& about = {});
  const std::optional<AboutMetadata>& about_shown() const { return m_about; }
  // Whether the window is listed where the desktop lists running applications.
  bool in_taskbar(WindowId window) const;
  // Runs queued tasks until none is left (for tests that do not enter `run`).
  void drain();
  // The delays of the tasks given to `post_after`, in order; `fire_delayed` queues them all as
  // if their time had come.
  std::vector<std::chrono::milliseconds> delays() const;
  void fire_delayed();
  // Attaches a handler without entering the loop; `drain` then delivers to it.
  void attach(RunHandler& handler) { m_handler = &handler; }

  // The page of `webview` asks for `permission`; `done` learns whether it was granted, at once
  // or, when the browser handler has the user asked, once the prompt is answered.
  void request_permission(WebviewId webview, Permission permission,
                          std::function<void(bool granted)> done);
  struct Prompt {
    WindowId window = 0;
    std::string text;
    std::string deny;
    std::string allow;
    PermissionRequest request;
    std::function<void(bool granted)> done;
  };
  // The prompts shown and not yet answered, oldest first.
  const std::vector<Prompt>& prompts() const { return m_prompts; }
  // The user answers the window's oldest prompt; nullopt closes it without an answer.
  void answer_prompt(WindowId window, std::optional<bool> allow);
  // The page of `webview` downloads `url` as the user started it in its top frame, with the
  // name the engine suggests; `body` is written where the browser handler says.
  struct DownloadRecord {
    std::string url;
    bool refused = false;
    bool failed = false;  // no file for it
    std::string path;     // empty: the engine's own choice (nothing is written)
  };
  void download(WebviewId webview, const std::string& url, const std::string& suggested_name,
                const std::string& body);
  const std::vector<DownloadRecord>& downloads() const { return m_downloads; }

  // Which window has the focus; none by default.
  void set_focused(std::optional<WindowId> window) { m_focused = window; }
  struct Popup {
    WindowId window = 0;
    Menu menu;
    std::optional<PhysicalPosition> at;
  };
  struct AppRecord {
    std::string name;
    bool visible = true;
    std::vector<std::optional<Theme>> themes;  // every set_theme request, in order
    bool dock_visible = true;
    std::vector<WindowId> focus_requests;
    std::vector<std::string> released_directories;
  };
  const AppRecord& app_record() const { return m_app; }

  void set_cursor_position(std::pair<double, double> position) { m_cursor = position; }
  struct LauncherRecord {
    std::string app_id;
    std::optional<std::int64_t> count;
    std::optional<std::string> label;
    std::optional<double> progress;
  };
  const LauncherRecord& launcher() const { return m_launcher; }

  const std::map<WindowId, WindowRecord>& windows() const { return m_windows; }
  const std::map<WebviewId, WebviewRecord>& webviews() const { return m_webviews; }
  const std::optional<Menu>& application_menu() const { return m_menu; }
  const std::map<WindowId, Menu>& window_menus() const { return m_window_menus; }
  const std::vector<Popup>& popups() const { return m_popups; }
  bool exited() const { return m_exited; }

  // Toolkit
  void post(std::function<void()> task) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }
  int run(RunHandler& handler) override;
  void request_exit(std::optional<int> code) override;
  void terminate() override;
  void quit() override;
  Result<InstanceRole> claim_instance(const std::string& app_id) override;
  void release_instance() override;
  std::vector<Monitor> monitors() override { return m_monitors; }
  std::optional<Monitor> primary_monitor() override;
  std::optional<std::string> webview_version() override { return "headless"; }
  void set_application_name(const std::string& name) override { m_app.name = name; }
  void set_application_menu(const Menu& menu) override { m_menu = menu; }
  void set_window_menu(WindowId window, std::optional<Menu> menu) override;
  void popup_menu(WindowId window, const Menu& menu, std::optional<PhysicalPosition> at) override;
  void set_application_visible(bool visible) override;
  void set_theme(std::optional<Theme> theme) override {
    m_app.themes.push_back(theme);
  }
  void set_dock_visibility(bool visible) override { m_app.dock_visible = visible; }
  Result<void> release_data_directory(const std::string& directory) override;
  Result<WindowId> create_window(const WindowAttributes& attributes) override;
  void release_window(WindowId window) override;
  void close_window(WindowId window) override;
  void destroy_window(WindowId window) override;
  std::optional<double> scale_factor(WindowId window) override;
  Result<WebviewId> create_webview(WindowId window, WebviewAttributes attributes) override;
  void evaluate_script(WebviewId webview, const std::string& script) override;
  std::optional<std::string> webview_url(WebviewId webview) override;
  std::optional<WindowState> window_state(WindowId window) override;
  void change_window(WindowId window, WindowChange change) override;
  std::optional<std::pair<double, double>> cursor_position() override { return m_cursor; }
  std::optional<WebviewBounds> webview_bounds(WebviewId webview) override;
  void change_webview(WebviewId webview, WebviewChange change) override;
  void set_badge(const std::string& app_id, std::optional<std::int64_t> count,
                 std::optional<std::string> label) override {
    m_launcher.app_id = app_id;
    m_launcher.count = count;
    m_launcher.label = std::move(label);
  }
  void set_progress(const std::string& app_id, std::optional<double> progress) override {
    m_launcher.app_id = app_id;
    m_launcher.progress = progress;
  }

 private:
  WindowRecord* live_window(WindowId window);
  void end_loop();
  void apply(WindowId id, WindowRecord& record, const WindowChange& change);

  std::thread::id m_main_thread;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> m_delayed;

  RunHandler* m_handler = nullptr;
  bool m_running = false;
  bool m_exited = false;
  int m_exit_status = 0;
  std::optional<AboutMetadata> m_about;
  std::vector<Monitor> m_monitors;
  std::optional<Menu> m_menu;
  std::map<WindowId, Menu> m_window_menus;
  std::vector<Popup> m_popups;
  std::map<WindowId, WindowRecord> m_windows;
  std::map<WebviewId, WebviewRecord> m_webviews;
  std::uint64_t m_next_id = 1;
  bool m_fail_windows = false;
  std::optional<std::string> m_fail_webviews;
  std::optional<WindowId> m_focused;
  AppRecord m_app;
  std::pair<double, double> m_cursor{0, 0};
  LauncherRecord m_launcher;
  std::optional<std::string> m_instance;  // the app id this toolkit holds
  std::unique_ptr<BrowserHandler> m_browser;
  std::vector<Prompt> m_prompts;
  std::vector<DownloadRecord> m_downloads;
};

}  // namespace ombrel::platform::headless

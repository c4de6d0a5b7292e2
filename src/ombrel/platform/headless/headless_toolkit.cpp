/*
 * Keeps windows and web views as records in maps keyed by id and applies requests to them at once,
 * drawing nothing. Tasks go from post into a queue guarded by a mutex, and run or drain takes them
 * out one at a time. Events go to the handler given to run or attach until end_loop clears it.
 * Closing leads from close_window, which can be stopped, to destroy_window, and the end of the
 * last live window leads on to request_exit and end_loop. A destroyed window keeps its record
 * until release_window, so live_window tells whether an id is still usable.
 */
#include "ombrel/platform/headless/headless_toolkit.h"

#include <algorithm>

#include "ombrel/base/overloaded.h"
#include "ombrel/platform/creation_changes.h"

namespace ombrel::platform::headless {

// The constructing thread becomes the main thread that is_main_thread compares with. One monitor
// is set up so that primary_monitor has an answer; its work area is the whole screen.
HeadlessToolkit::HeadlessToolkit(std::unique_ptr<BrowserHandler> browser)
    : m_main_thread(std::this_thread::get_id()), m_browser(std::move(browser)) {
  Monitor monitor;
  monitor.name = "headless";
  monitor.size = {1920, 1080};
  monitor.work_size = {1920, 1080};
  m_monitors.push_back(monitor);
}

namespace {

// Maps an app id to the toolkit that holds it. The pointers own nothing, and the mutex guards the
// map because toolkits may live on different threads.
struct Instances {
  std::mutex mutex;
  std::map<std::string, HeadlessToolkit*> primaries;
};

Instances& instances() {
  static Instances registry;
  return registry;
}

}  // namespace

// The registry holds a raw pointer to this toolkit, so the claim is given back while the queue
// that a secondary posts to still exists.
HeadlessToolkit::~HeadlessToolkit() { release_instance(); }

// The first toolkit to claim an id becomes its primary, and claiming the same id again keeps that
// role. Another toolkit becomes secondary and leaves an activation task with the primary, so
// on_activated runs from the primary's own queue and not inside this call.
Result<InstanceRole> HeadlessToolkit::claim_instance(const std::string& app_id) {
  auto& registry = instances();
  std::lock_guard lock(registry.mutex);
  // try_emplace leaves an existing entry alone, so when claimed is false the iterator points at
  // the present holder.
  auto [it, claimed] = registry.primaries.try_emplace(app_id, this);
  if (claimed || it->second == this) {
    m_instance = app_id;
    return InstanceRole::Primary;
  }
  auto* primary = it->second;
  // The registry lock is still held here, which keeps the primary from releasing its claim in the
  // middle of the post. The handler is read when the task runs, as it may have been cleared by
  // then.
  primary->post([primary] {
    if (primary->m_handler) primary->m_handler->on_activated();
  });
  return InstanceRole::Secondary;
}

void HeadlessToolkit::release_instance() {
  // A secondary never sets m_instance, so its release stops here and leaves the primary's entry in
  // place.
  if (!m_instance) return;
  auto& registry = instances();
  std::lock_guard lock(registry.mutex);
  registry.primaries.erase(*m_instance);
  m_instance.reset();
}

void HeadlessToolkit::post(std::function<void()> task) {
  {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
  }
  m_wake.notify_one();
}

// No timer is started: the task waits in m_delayed until fire_delayed moves it to the queue.
void HeadlessToolkit::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  m_delayed.emplace_back(delay, std::move(task));
}

std::vector<std::chrono::milliseconds> HeadlessToolkit::delays() const {
  std::vector<std::chrono::milliseconds> delays;
  for (const auto& [delay, _] : m_delayed) delays.push_back(delay);
  return delays;
}

void HeadlessToolkit::fire_delayed() {
  auto due = std::move(m_delayed);
  m_delayed.clear();
  // Shorter delays go first and the stable sort keeps equal ones in the order given. Delays of 50,
  // 10 and 50 queue the 10, then the first 50, then the second.
  std::stable_sort(due.begin(), due.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [_, task] : due) post(std::move(task));
}

// Tasks that a running task posts are run in the same call. m_running is not looked at, so this
// also works outside the loop and after the exit.
void HeadlessToolkit::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(m_mutex);
      if (m_tasks.empty()) return;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    // The lock is released before the task runs, because a task may call post and the mutex cannot
    // be locked twice by one thread.
    task();
  }
}

int HeadlessToolkit::run(RunHandler& handler) {
  m_handler = &handler;
  m_running = true;
  // Tasks posted before run stay queued until on_ready returns. If on_ready ends the loop, none of
  // them is run here.
  handler.on_ready();
  while (m_running) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_mutex);
      // The wait looks at the queue alone and not at m_running, so whoever ends the loop must also
      // queue a task.
      m_wake.wait(lock, [&] { return !m_tasks.empty(); });
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    task();
  }
  return m_exit_status;
}

void HeadlessToolkit::end_loop() {
  if (m_exited) return;
  // Set before on_exit is called, so an exit asked for from inside that callback returns at once
  // and on_exit is reported once.
  m_exited = true;
  if (m_handler) m_handler->on_exit();
  m_handler = nullptr;  // nothing is reported after the exit
  m_running = false;
  post([] {});  // wake the loop so it sees the end
}

void HeadlessToolkit::request_exit(std::optional<int> code) {
  if (m_exited) return;
  // A handler that returns true keeps the application running, and m_exit_status stays as it was.
  // Without a handler the exit goes ahead.
  if (m_handler && m_handler->on_exit_requested(code)) return;
  m_exit_status = code.value_or(0);
  end_loop();
}

// Unlike request_exit, this does not ask the handler; on_exit is still reported through end_loop.
void HeadlessToolkit::terminate() {
  if (m_exited) return;
  m_exit_status = 0;
  end_loop();
}

// One live window with a page that stays cancels the whole quit, before anything is closed.
// Otherwise the exit goes through terminate, so on_exit_requested is not called.
void HeadlessToolkit::quit() {
  for (const auto& [_, record] : m_webviews) {
    if (record.page_stays && live_window(record.window)) return;
  }
  terminate();
}

void HeadlessToolkit::choose_predefined_item(std::optional<WindowId> window, PredefinedItem item,
                                             const AboutMetadata& about) {
  // The handler has the first say, and the About metadata is recorded just when it did not deal
  // with the item itself.
  const bool core_did_it = m_handler && m_handler->on_predefined_item(window, item);
  if (!core_did_it && item == PredefinedItem::About) m_about = about;
}

bool HeadlessToolkit::in_taskbar(WindowId window) const {
  auto it = m_windows.find(window);
  return it != m_windows.end() && !it->second.skip_taskbar && m_app.dock_visible;
}

void HeadlessToolkit::set_application_visible(bool visible) {
  m_app.visible = visible;
  for (auto& [_, record] : m_windows) {
    if (record.destroyed) continue;
    if (!visible && record.state.visible) {
      record.state.visible = false;
      // Marks the windows that this call hid, so that showing the application brings back those
      // and no others. With A visible and B hidden, hiding marks A alone, and showing again leaves
      // B hidden.
      record.hidden_by_app = true;
    } else if (visible && record.hidden_by_app) {
      record.state.visible = true;
      record.hidden_by_app = false;
    }
  }
}

std::optional<Monitor> HeadlessToolkit::primary_monitor() {
  if (m_monitors.empty()) return std::nullopt;
  return m_monitors.front();
}

WindowRecord* HeadlessToolkit::live_window(WindowId window) {
  auto it = m_windows.find(window);
  return it == m_windows.end() || it->second.destroyed ? nullptr : &it->second;
}

// A refusal comes before an id is taken or a record is stored. Sizes and positions are stored in
// physical units, using the primary monitor's scale factor, or 1.0 when there are no monitors.
Result<WindowId> HeadlessToolkit::create_window(const WindowAttributes& attributes) {
  if (m_fail_windows) return fail("headless toolkit refused the window");
  WindowRecord record;
  record.attributes = attributes;
  record.state.visible = attributes.visible;
  auto monitor = primary_monitor();
  record.scale_factor = monitor ? monitor->scale_factor : 1.0;
  record.inner_size = to_physical(attributes.inner_size, record.scale_factor);
  if (attributes.position) record.position = to_physical(*attributes.position, record.scale_factor);
  // Windows and web views draw from one counter, so an id is not shared between the two kinds.
  WindowId id = m_next_id++;
  // The record goes into the map first and the changes are applied to the stored one, since a
  // focus change also records the id in the toolkit's state.
  auto& made = m_windows.emplace(id, std::move(record)).first->second;
  // Not kept in `changes`: those are what was asked of the window after its creation.
  for (const auto& change : setup_changes(attributes, made.scale_factor)) apply(id, made, change);
  for (const auto& change : shown_changes(attributes)) apply(id, made, change);
  return id;
}

void HeadlessToolkit::release_window(WindowId window) { m_windows.erase(window); }

void HeadlessToolkit::emit_window_event(WindowId window, const WindowEvent& event) {
  if (!live_window(window)) return;
  // A close request needs the prevent flag that close_window passes along, so it takes that route
  // and not the plain delivery below.
  if (event.kind == WindowEvent::Kind::CloseRequested) {
    close_window(window);
    return;
  }
  // The record is updated before the handler hears of it, so a query made from the handler sees
  // the new size. The size is taken as reported, without the window's limits.
  if (event.kind == WindowEvent::Kind::Resized) m_windows[window].inner_size = event.size;
  if (event.kind == WindowEvent::Kind::Moved) m_windows[window].position = event.position;
  if (m_handler) m_handler->on_window_event(window, event, nullptr);
}

void HeadlessToolkit::activate_menu_item(const std::string& id) {
  if (m_handler) m_handler->on_menu_event(id);
}

// The handler can prevent the close first, then a page that stays can. If the handler destroyed
// the window itself, its web views are gone and destroy_window finds nothing left to do.
void HeadlessToolkit::close_window(WindowId window) {
  if (!live_window(window)) return;
  bool prevent = false;
  if (m_handler) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    m_handler->on_window_event(window, event, &prevent);
  }
  if (prevent) return;
  for (const auto& [_, record] : m_webviews) {
    if (record.window == window && record.page_stays) return;
  }
  destroy_window(window);
}

void HeadlessToolkit::destroy_window(WindowId window) {
  auto* record = live_window(window);
  if (!record) return;
  // Marked before the event goes out, so a nested destroy_window from the handler returns at once
  // and queries no longer answer for this window.
  record->destroyed = true;
  if (m_handler) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::Destroyed;
    m_handler->on_window_event(window, event, nullptr);
  }
  // The web views go after the Destroyed event, so the handler can still look them up by id during
  // it.
  std::erase_if(m_webviews, [window](const auto& entry) { return entry.second.window == window; });
  for (const auto& [_, other] : m_windows) {
    // Any window still alive keeps the application going. Of two windows, destroying the first
    // returns here, while destroying the second asks for an exit, with status 0 unless the handler
    // objects.
    if (!other.destroyed) return;
  }
  request_exit(std::nullopt);
}

std::optional<double> HeadlessToolkit::scale_factor(WindowId window) {
  auto* record = live_window(window);
  return record ? std::optional(record->scale_factor) : std::nullopt;
}

Result<WebviewId> HeadlessToolkit::create_webview(WindowId window, WebviewAttributes attributes) {
  if (!live_window(window)) return fail("no such window");
  if (m_fail_webviews) return fail(*m_fail_webviews);
  WebviewId id = m_next_id++;
  WebviewRecord record;
  record.window = window;
  record.attributes = std::move(attributes);
  if (record.attributes.background_color) record.background = record.attributes.background_color;
  m_webviews.emplace(id, std::move(record));
  return id;
}

void HeadlessToolkit::evaluate_script(WebviewId webview, const std::string& script) {
  auto it = m_webviews.find(webview);
  // The script is captured and not run; a script for an unknown web view is dropped.
  if (it != m_webviews.end()) it->second.evaluated.push_back(script);
}

std::optional<std::string> HeadlessToolkit::webview_url(WebviewId webview) {
  auto it = m_webviews.find(webview);
  if (it == m_webviews.end()) return std::nullopt;
  // This is the address given at creation, since a Load change is recorded without altering it.
  return it->second.attributes.url;
}

void HeadlessToolkit::set_window_menu(WindowId window, std::optional<Menu> menu) {
  if (!live_window(window)) return;
  if (menu) {
    m_window_menus.insert_or_assign(window, std::move(*menu));
  } else {
    m_window_menus.erase(window);
  }
}

void HeadlessToolkit::popup_menu(WindowId window, const Menu& menu,
                                 std::optional<PhysicalPosition> at) {
  if (live_window(window)) m_popups.push_back({window, menu, at});
}

Result<void> HeadlessToolkit::release_data_directory(const std::string& directory) {
  for (const auto& [_, record] : m_webviews) {
    const auto* window = live_window(record.window);
    // Web views remain in the map while their window's Destroyed event is delivered. Testing for a
    // live window lets the handler release the directory at that point.
    if (window && record.attributes.data_directory == directory) {
      return fail("the data directory is in use");
    }
  }
  m_app.released_directories.push_back(directory);
  return {};
}

namespace {

Extent extent(PhysicalSize size) {
  return {static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height)};
}

std::uint32_t clamp(std::uint32_t length, std::optional<std::uint32_t> min,
                    std::optional<std::uint32_t> max) {
  // The minimum is applied last and so wins over a smaller maximum: 500 with a maximum of 300 and
  // a minimum of 400 becomes 300, then 400. An unset limit changes nothing.
  if (max) length = std::min(length, *max);
  if (min) length = std::max(length, *min);
  return length;
}

PhysicalSize limited(PhysicalSize size, const WindowRecord& record) {
  return {clamp(size.width, record.min.width, record.max.width),
          clamp(size.height, record.min.height, record.max.height)};
}

// The queries' answers follow the flags that have one.
void apply_flag(WindowRecord& record, WindowFlag flag, bool value) {
  auto& state = record.state;
  switch (flag) {
    case WindowFlag::Resizable:
      state.resizable = value;
      break;
    case WindowFlag::Enabled:
      state.enabled = value;
      break;
    case WindowFlag::Maximizable:
      state.maximizable = value;
      break;
    case WindowFlag::Minimizable:
      state.minimizable = value;
      break;
    case WindowFlag::Closable:
      state.closable = value;
      break;
    case WindowFlag::Decorations:
      state.decorated = value;
      break;
    case WindowFlag::AlwaysOnTop:
      state.always_on_top = value;
      break;
    case WindowFlag::Fullscreen:
      state.fullscreen = value;
      break;
    case WindowFlag::Maximized:
      state.maximized = value;
      break;
    case WindowFlag::Minimized:
      state.minimized = value;
      break;
    case WindowFlag::Visible:
      state.visible = value;
      // A direct choice replaces the application's mark. A window hidden by its own flag while the
      // application is hidden therefore stays hidden when the application is shown again.
      record.hidden_by_app = false;
      break;
    case WindowFlag::SkipTaskbar:
      record.skip_taskbar = value;
      break;
    case WindowFlag::CursorGrab:
      record.cursor_grabbed = value;
      break;
    case WindowFlag::CursorVisible:
      record.cursor_visible = value;
      break;
    // These have no field in the record; change_window still lists them in its changes.
    case WindowFlag::Shadow:
    case WindowFlag::AlwaysOnBottom:
    case WindowFlag::ContentProtected:
    case WindowFlag::Focusable:
    case WindowFlag::IgnoreCursorEvents:
    case WindowFlag::VisibleOnAllWorkspaces:
      break;
  }
}

}  // namespace

std::optional<WindowState> HeadlessToolkit::window_state(WindowId window) {
  auto* record = live_window(window);
  if (!record) return std::nullopt;
  // The stored state supplies the flags. Title, geometry, scale, focus and theme are kept
  // elsewhere and filled in on each query. The simulated window has no frame, so inner and outer
  // values are equal.
  WindowState state = record->state;
  state.title = record->attributes.title;
  state.inner_size = state.outer_size = record->inner_size;
  state.inner_position = state.outer_position = record->position;
  state.scale_factor = record->scale_factor;
  state.focused = m_focused == window;
  // The application's latest choice, else the system's (light).
  const auto app_theme = m_app.themes.empty() ? std::nullopt : m_app.themes.back();
  // The window's own theme comes first. Without one, application requests of Dark and then nullopt
  // give Light, because just the latest request counts.
  state.theme = record->theme.value_or(app_theme.value_or(Theme::Light));
  return state;
}

// Alters the record without adding to its changes, so create_window can use it for the initial
// setup. Kinds with an empty handler leave the record as it is.
void HeadlessToolkit::apply(WindowId id, WindowRecord& record, const WindowChange& change) {
  namespace c = window_change;
  std::visit(
      Overloaded{
          [&](const c::Flag& flag) { apply_flag(record, flag.flag, flag.value); },
          [&](const c::Title& title) { record.attributes.title = title.title; },
          [&](const c::Size& size) { record.inner_size = limited(size.size, record); },
          [&](const c::Limit& limit) {
            (limit.maximum ? record.max : record.min) = limit;
            // A new limit acts on the current size at once: a width of 800 becomes 600 under a
            // maximum of 600. Lifting the limit later does not bring back 800.
            record.inner_size = limited(record.inner_size, record);
          },
          [&](const c::Position& position) { record.position = position.position; },
          [&](const c::CursorPosition& at) {
            // The position given is relative to the window and is stored relative to the desktop.
            // In a window at 100, 50, the point 10, 20 becomes 110, 70.
            m_cursor = {record.position.x + at.position.x, record.position.y + at.position.y};
          },
          [&](const c::Cursor& cursor) { record.cursor = cursor.name; },
          [&](const c::WindowIcon&) {},
          [&](const c::Background&) {},
          [&](const c::Effects&) {},
          [&](const c::WindowTheme& theme) { record.theme = theme.theme; },
          [&](const c::TitleBar&) {},
          [&](const c::Attention&) { record.urgent = m_focused != id; },
          [&](const c::ResizeDrag&) {},
          [&](const c::MoveDrag&) {},
          [&](const c::Focus&) {
            // Focusing takes effect immediately and ends a pending request for attention, which is
            // set just for a window without the focus. No focus event is sent to the handler.
            m_app.focus_requests.push_back(id);
            m_focused = id;
            record.urgent = false;
          },
      },
      change);
}

void HeadlessToolkit::change_window(WindowId window, WindowChange change) {
  auto* record = live_window(window);
  if (!record) return;
  // Applied before it is stored, because the push moves the change away.
  apply(window, *record, change);
  record->changes.push_back(std::move(change));
}

std::optional<WebviewBounds> HeadlessToolkit::webview_bounds(WebviewId webview) {
  auto it = m_webviews.find(webview);
  if (it == m_webviews.end()) return std::nullopt;
  const auto* window = live_window(it->second.window);
  // Bounds are worked out from the window's present size on each call, so a window resize needs no
  // update of the web view records. Without a live window the layout is placed in an empty area.
  const auto placed = it->second.layout.place(window ? extent(window->inner_size) : Extent{});
  return WebviewBounds{{placed.x, placed.y},
                       {static_cast<std::uint32_t>(placed.size.width),
                        static_cast<std::uint32_t>(placed.size.height)}};
}

void HeadlessToolkit::change_webview(WebviewId webview, WebviewChange change) {
  auto it = m_webviews.find(webview);
  if (it == m_webviews.end()) return;
  auto& record = it->second;
  const auto* window = live_window(record.window);
  // The content area is that of the window holding the web view before the change. After a
  // Reparent, later calls measure against the new window.
  const Extent content = window ? extent(window->inner_size) : Extent{};
  namespace c = webview_change;
  std::visit(
      Overloaded{
          [&](const c::Size& size) { record.layout.resize_to(extent(size.size), content); },
          [&](const c::Position& at) {
            record.layout.move_to(at.position.x, at.position.y, content);
          },
          [&](const c::Focus&) {},
          [&](const c::AutoResize& follow) { record.layout.set_follows(follow.value, content); },
          [&](const c::Zoom& zoom) { record.zoom = zoom.factor; },
          [&](const c::Background& background) { record.background = background.color; },
          [&](const c::Visible& visible) { record.visible = visible.value; },
          [&](const c::Close&) {},
          [&](const c::Reparent& reparent) { record.window = reparent.window; },
          [&](const c::ClearBrowsingData&) {},
          [&](const c::Print&) {},
          [&](const c::Load&) {},
          [&](const c::AlternatePage&) {},
      },
      change);
  // Kinds without an effect above, such as Load, Print and Close, are still listed here for a test
  // to check.
  record.changes.push_back(std::move(change));
}

}  // namespace ombrel::platform::headless

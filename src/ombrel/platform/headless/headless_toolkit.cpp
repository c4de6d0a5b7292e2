#include "ombrel/platform/headless/headless_toolkit.h"

namespace ombrel::platform::headless {

HeadlessToolkit::HeadlessToolkit() : m_main_thread(std::this_thread::get_id()) {
  Monitor monitor;
  monitor.name = "headless";
  monitor.size = {1920, 1080};
  monitor.work_size = {1920, 1080};
  m_monitors.push_back(monitor);
}

namespace {

struct Instances {
  std::mutex mutex;
  std::map<std::string, HeadlessToolkit*> primaries;
};

Instances& instances() {
  static Instances registry;
  return registry;
}

}  // namespace

HeadlessToolkit::~HeadlessToolkit() { release_instance(); }

Result<InstanceRole> HeadlessToolkit::claim_instance(const std::string& app_id) {
  auto& registry = instances();
  std::lock_guard lock(registry.mutex);
  auto [it, claimed] = registry.primaries.try_emplace(app_id, this);
  if (claimed || it->second == this) {
    m_instance = app_id;
    return InstanceRole::Primary;
  }
  auto* primary = it->second;
  primary->post([primary] {
    if (primary->m_handler) primary->m_handler->on_activated();
  });
  return InstanceRole::Secondary;
}

void HeadlessToolkit::release_instance() {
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

void HeadlessToolkit::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(m_mutex);
      if (m_tasks.empty()) return;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    task();
  }
}

int HeadlessToolkit::run(RunHandler& handler) {
  m_handler = &handler;
  m_running = true;
  handler.on_ready();
  while (m_running) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_mutex);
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
  m_exited = true;
  if (m_handler) m_handler->on_exit();
  m_handler = nullptr;  // nothing is reported after the exit
  m_running = false;
  post([] {});  // wake the loop so it sees the end
}

void HeadlessToolkit::request_exit(std::optional<int> code) {
  if (m_exited) return;
  if (m_handler && m_handler->on_exit_requested(code)) return;
  m_exit_status = code.value_or(0);
  end_loop();
}

void HeadlessToolkit::terminate() {
  if (m_exited) return;
  m_exit_status = 0;
  end_loop();
}

void HeadlessToolkit::choose_predefined_item(std::optional<WindowId> window, PredefinedItem item) {
  if (m_handler) m_handler->on_predefined_item(window, item);
}

std::optional<Monitor> HeadlessToolkit::primary_monitor() {
  if (m_monitors.empty()) return std::nullopt;
  return m_monitors.front();
}

WindowRecord* HeadlessToolkit::live_window(WindowId window) {
  auto it = m_windows.find(window);
  return it == m_windows.end() || it->second.destroyed ? nullptr : &it->second;
}

Result<WindowId> HeadlessToolkit::create_window(const WindowAttributes& attributes) {
  if (m_fail_windows) return fail("headless toolkit refused the window");
  WindowRecord record;
  record.attributes = attributes;
  record.state.resizable = attributes.resizable;
  record.state.maximizable = attributes.maximizable;
  record.state.minimizable = attributes.minimizable;
  record.state.closable = attributes.closable;
  record.state.decorated = attributes.decorations;
  record.state.always_on_top = attributes.always_on_top;
  record.state.fullscreen = attributes.fullscreen;
  record.state.maximized = attributes.maximized;
  record.state.visible = attributes.visible;
  auto monitor = primary_monitor();
  record.scale_factor = monitor ? monitor->scale_factor : 1.0;
  record.inner_size = to_physical(attributes.inner_size, record.scale_factor);
  if (attributes.position) record.position = to_physical(*attributes.position, record.scale_factor);
  WindowId id = m_next_id++;
  m_windows.emplace(id, std::move(record));
  return id;
}

void HeadlessToolkit::release_window(WindowId window) { m_windows.erase(window); }

void HeadlessToolkit::emit_window_event(WindowId window, const WindowEvent& event) {
  if (!live_window(window)) return;
  if (event.kind == WindowEvent::Kind::CloseRequested) {
    close_window(window);
    return;
  }
  if (event.kind == WindowEvent::Kind::Resized) m_windows[window].inner_size = event.size;
  if (event.kind == WindowEvent::Kind::Moved) m_windows[window].position = event.position;
  if (m_handler) m_handler->on_window_event(window, event, nullptr);
}

void HeadlessToolkit::activate_menu_item(const std::string& id) {
  if (m_handler) m_handler->on_menu_event(id);
}

void HeadlessToolkit::close_window(WindowId window) {
  if (!live_window(window)) return;
  bool prevent = false;
  if (m_handler) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::CloseRequested;
    m_handler->on_window_event(window, event, &prevent);
  }
  if (!prevent) destroy_window(window);
}

void HeadlessToolkit::destroy_window(WindowId window) {
  auto* record = live_window(window);
  if (!record) return;
  record->destroyed = true;
  if (m_handler) {
    WindowEvent event;
    event.kind = WindowEvent::Kind::Destroyed;
    m_handler->on_window_event(window, event, nullptr);
  }
  std::erase_if(m_webviews, [window](const auto& entry) { return entry.second.window == window; });
  for (const auto& [_, other] : m_windows) {
    if (!other.destroyed) return;
  }
  request_exit(std::nullopt);
}

std::optional<PhysicalSize> HeadlessToolkit::inner_size(WindowId window) {
  auto* record = live_window(window);
  return record ? std::optional(record->inner_size) : std::nullopt;
}

std::optional<PhysicalPosition> HeadlessToolkit::outer_position(WindowId window) {
  auto* record = live_window(window);
  return record ? std::optional(record->position) : std::nullopt;
}

std::optional<double> HeadlessToolkit::scale_factor(WindowId window) {
  auto* record = live_window(window);
  return record ? std::optional(record->scale_factor) : std::nullopt;
}

std::optional<std::string> HeadlessToolkit::window_title(WindowId window) {
  auto* record = live_window(window);
  return record ? std::optional(record->attributes.title) : std::nullopt;
}

Result<WebviewId> HeadlessToolkit::create_webview(WindowId window, WebviewAttributes attributes) {
  if (!live_window(window)) return fail("no such window");
  if (m_fail_webviews) return fail(*m_fail_webviews);
  WebviewId id = m_next_id++;
  WebviewRecord record{window, std::move(attributes), {}, {}, {}};
  record.bounds.size = live_window(window)->inner_size;
  m_webviews.emplace(id, std::move(record));
  return id;
}

void HeadlessToolkit::evaluate_script(WebviewId webview, const std::string& script) {
  auto it = m_webviews.find(webview);
  if (it != m_webviews.end()) it->second.evaluated.push_back(script);
}

std::optional<std::string> HeadlessToolkit::webview_url(WebviewId webview) {
  auto it = m_webviews.find(webview);
  if (it == m_webviews.end()) return std::nullopt;
  return it->second.attributes.url;
}

std::optional<bool> HeadlessToolkit::is_focused(WindowId window) {
  if (!live_window(window)) return std::nullopt;
  return m_focused == window;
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

void HeadlessToolkit::focus_window(WindowId window) {
  if (!live_window(window)) return;
  m_app.focus_requests.push_back(window);
  m_focused = window;
}

Result<void> HeadlessToolkit::release_data_directory(const std::string& directory) {
  for (const auto& [_, record] : m_webviews) {
    const auto* window = live_window(record.window);
    if (window && record.attributes.data_directory == directory) {
      return fail("the data directory is in use");
    }
  }
  m_app.released_directories.push_back(directory);
  return {};
}

namespace {

// The queries' answers follow the flags that have one.
void apply_flag(WindowState& state, WindowFlag flag, bool value) {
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
      break;
    default:
      break;
  }
}

}  // namespace

std::optional<WindowState> HeadlessToolkit::window_state(WindowId window) {
  auto* record = live_window(window);
  if (!record) return std::nullopt;
  WindowState state = record->state;
  state.title = record->attributes.title;
  state.inner_size = state.outer_size = record->inner_size;
  state.inner_position = state.outer_position = record->position;
  state.scale_factor = record->scale_factor;
  state.focused = m_focused == window;
  return state;
}

void HeadlessToolkit::change_window(WindowId window, WindowChange change) {
  auto* record = live_window(window);
  if (!record) return;
  if (const auto* flag = std::get_if<window_change::Flag>(&change)) {
    apply_flag(record->state, flag->flag, flag->value);
  } else if (const auto* title = std::get_if<window_change::Title>(&change)) {
    record->attributes.title = title->title;
  } else if (const auto* size = std::get_if<window_change::Size>(&change)) {
    record->inner_size = size->size;
  } else if (const auto* position = std::get_if<window_change::Position>(&change)) {
    record->position = position->position;
  } else if (std::holds_alternative<window_change::Focus>(change)) {
    m_focused = window;
  }
  record->changes.push_back(std::move(change));
}

std::optional<WebviewBounds> HeadlessToolkit::webview_bounds(WebviewId webview) {
  auto it = m_webviews.find(webview);
  if (it == m_webviews.end()) return std::nullopt;
  return it->second.bounds;
}

void HeadlessToolkit::change_webview(WebviewId webview, WebviewChange change) {
  auto it = m_webviews.find(webview);
  if (it == m_webviews.end()) return;
  if (const auto* size = std::get_if<webview_change::Size>(&change)) {
    it->second.bounds.size = size->size;
  } else if (const auto* position = std::get_if<webview_change::Position>(&change)) {
    it->second.bounds.position = position->position;
  } else if (const auto* reparent = std::get_if<webview_change::Reparent>(&change)) {
    it->second.window = reparent->window;
  }
  it->second.changes.push_back(std::move(change));
}

}  // namespace ombrel::platform::headless

// The application handle: a cheap, copyable reference to the one `AppManager` and the toolkit.
// Every other part reaches the application through it. Any thread unless a method says
// otherwise; work that touches windows is forwarded to the main thread.
#pragma once

#include <functional>
#include <memory>

#include "ombrel/manager/app_manager.h"

namespace ombrel {

// The exit code with which a restart asks the event loop to end.
inline constexpr int kRestartExitCode = 2147483647;

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppManager> manager) : m_manager(std::move(manager)) {}

  AppManager& manager() const { return *m_manager; }
  const config::Config& config() const { return m_manager->config(); }
  platform::Toolkit& toolkit() const { return m_manager->toolkit(); }
  bool on_main_thread() const { return toolkit().is_main_thread(); }

  // Runs `task` now on the main thread, or queues it there from any other thread.
  void run_on_main_thread(std::function<void()> task) const;

  // Initialises `plugin` with its settings and appends it to the store.
  // Fails with "failed to initialize plugin `{}`: {}".
  [[nodiscard]] Result<void> plugin(std::shared_ptr<Plugin> plugin) const;

  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return m_manager->state.manage(std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return m_manager->state.get<T>();
  }

  std::shared_ptr<Window> get_window(const std::string& label) const {
    return m_manager->windows.registry.get(label);
  }
  std::shared_ptr<Webview> get_webview(const std::string& label) const {
    return m_manager->webviews.registry.get(label);
  }

  // Asks the event loop to end with `code`; nothing prevents it in this program.
  void exit(int code) const;

  // Closes every resource table: the application's, then each window's, then each web view's.
  void cleanup_before_exit() const;

  // Ends this process and starts the program again. On the main thread it cleans up and
  // relaunches at once; elsewhere it asks the loop to exit for a restart and never returns.
  [[noreturn]] void restart() const;

 private:
  std::shared_ptr<AppManager> m_manager;
};

}  // namespace ombrel

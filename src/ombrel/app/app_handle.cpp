/*
 * Sends work to the main thread and carries out the ways the application ends. An exit is only a
 * request to the toolkit's loop. A restart depends on the calling thread: the main thread cleans
 * up and relaunches on the spot, while another one leaves a flag in the shared manager, asks the
 * loop to end and then sleeps.
 */
#include "ombrel/app/app_handle.h"

#include <chrono>
#include <thread>

#include "ombrel/base/format.h"
#include "ombrel/base/log.h"
#include "ombrel/platform/main_thread.h"
#include "ombrel/process/restart.h"

namespace ombrel {

void AppHandle::run_on_main_thread(std::function<void()> task) const {
  platform::run_on_main_thread(toolkit(), std::move(task));
}

Result<void> AppHandle::plugin(std::shared_ptr<Plugin> plugin) const {
  return m_manager->with_plugins([&](PluginStore& store) -> Result<void> {
    auto settings = config().plugin_settings(plugin->name());
    if (auto initialized = plugin->initialize(*this, settings); !initialized) {
      return fail(format("failed to initialize plugin `{}`: {}", plugin->name(),
                         initialized.error().message));
    }
    // Added only after it has initialised, so a plugin that fails leaves the store as it was.
    store.add(std::move(plugin));
    return {};
  });
}

void AppHandle::exit(int code) const {
  run_on_main_thread([toolkit = &toolkit(), code] { toolkit->request_exit(code); });
}

void AppHandle::cleanup_before_exit() const {
  m_manager->resources.clear();
  for (const auto& window : m_manager->windows.registry.all()) window->resources().clear();
  for (const auto& webview : m_manager->webviews.registry.all()) webview->resources().clear();
}

void AppHandle::restart() const {
  if (on_main_thread()) {
    log::get("ombrel::app")->debug("restart triggered on the main thread");
    cleanup_before_exit();
    toolkit().hand_over_instance();  // the new program takes the claim over
    toolkit().set_application_visible(false);
    process::restart(*state<Env>(), m_manager->relauncher());
  }
  log::get("ombrel::app")->debug("restart triggered from a separate thread");
  // Set before the exit is requested, so that the flag is in place by the time the loop ends.
  m_manager->restart_on_exit = true;
  exit(kRestartExitCode);
  // The loop's exit ends the process; this thread waits for that.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace ombrel

/*
 * Delivers scripts to a native web view that may not exist yet, parking them until `set_native`
 * supplies its id.
 */
#include "ombrel/manager/window.h"

#include "ombrel/platform/main_thread.h"

namespace ombrel {

void Webview::eval(std::string script) const {
  platform::run_on_main_thread(m_toolkit,
                               [self = weak_from_this(), script = std::move(script)]() mutable {
                                 // The weak pointer lets a queued script outlive its web view
                                 // harmlessly.
                                 if (auto webview = self.lock())
                                   webview->evaluate_now(std::move(script));
                               });
}

void Webview::evaluate_now(std::string script) const {
  if (auto id = m_native.load()) {
    m_toolkit.evaluate_script(id, script);
    return;
  }
  std::unique_lock lock(m_waiting_mutex);
  // Checked again under the lock: `set_native` stores the id and takes the list under it, so no
  // script is parked after the list was emptied.
  if (auto id = m_native.load()) {
    lock.unlock();
    m_toolkit.evaluate_script(id, script);
    return;
  }
  m_waiting.push_back(std::move(script));
}

void Webview::set_native(platform::WebviewId id) {
  std::vector<std::string> waiting;
  {
    std::lock_guard lock(m_waiting_mutex);
    m_native = id;
    waiting.swap(m_waiting);
  }
  // Run outside the lock, in order of arrival.
  for (const auto& script : waiting) m_toolkit.evaluate_script(id, script);
}

}  // namespace ombrel

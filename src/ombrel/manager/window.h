// Live windows and web views as the framework sees them: a label, the native object once the
// toolkit has made it, and the resource table of what pages hold for it. Registered in the
// window and web-view registries of the `AppManager`. Any thread: the native id is set on the
// main thread when creation completes and read atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ombrel/platform/toolkit.h"
#include "ombrel/resources/resource_table.h"

namespace ombrel {

class Window {
 public:
  // A webview window was made together with its one web view, as one unit.
  explicit Window(std::string label, bool webview_window = false)
      : m_label(std::move(label)), m_webview_window(webview_window) {}

  const std::string& label() const { return m_label; }
  bool is_webview_window() const { return m_webview_window; }
  std::optional<platform::WindowId> native() const {
    auto id = m_native.load();
    return id ? std::optional(id) : std::nullopt;
  }
  void set_native(platform::WindowId id) { m_native = id; }
  ResourceTable& resources() const { return m_resources; }

 private:
  std::string m_label;
  bool m_webview_window;
  std::atomic<platform::WindowId> m_native{0};
  mutable ResourceTable m_resources;
};

class Webview : public std::enable_shared_from_this<Webview> {
 public:
  Webview(std::string label, std::string window_label, platform::Toolkit& toolkit)
      : m_label(std::move(label)), m_window_label(std::move(window_label)), m_toolkit(toolkit) {}

  const std::string& label() const { return m_label; }
  std::string window_label() const {
    std::lock_guard lock(m_window_mutex);
    return m_window_label;
  }
  // The web view moved to another window.
  void set_window_label(std::string label) {
    std::lock_guard lock(m_window_mutex);
    m_window_label = std::move(label);
  }
  std::optional<platform::WebviewId> native() const {
    auto id = m_native.load();
    return id ? std::optional(id) : std::nullopt;
  }
  // Main thread: the toolkit made the web view; scripts that waited for it are evaluated now.
  void set_native(platform::WebviewId id);
  ResourceTable& resources() const { return m_resources; }

  // Counts the documents the web view has shown: a new one replaces the page, and whatever the
  // old page was sent (channel messages, parked data) can no longer reach it.
  std::uint64_t document() const { return m_document.load(); }
  // Main thread: a navigation committed a new document.
  void begin_document() { m_document.fetch_add(1); }

  // Evaluates a script in the page; any thread (forwarded to the main thread, where the native
  // web view is looked up). A script that arrives before the toolkit has made the web view waits
  // for it; one for a web view that is gone is dropped.
  void eval(std::string script) const;

 private:
  void evaluate_now(std::string script) const;

  std::string m_label;
  mutable std::mutex m_window_mutex;
  std::string m_window_label;
  platform::Toolkit& m_toolkit;
  std::atomic<platform::WebviewId> m_native{0};
  std::atomic<std::uint64_t> m_document{0};
  mutable std::mutex m_waiting_mutex;
  mutable std::vector<std::string> m_waiting;  // scripts evaluated before the native web view
  mutable ResourceTable m_resources;
};

}  // namespace ombrel

// The application's event listeners: native handlers by event name and id, the page listeners
// (`JsHandler`s) recorded per web view, the queue of native operations deferred while the
// handler table is busy, and the event id counter shared by both kinds of listener.
//
// Any thread. Native handlers run on the emitting thread with the handler table locked; a
// handler may listen, unlisten or emit: those operations find the table busy and wait in the
// pending queue until the delivery ends, so nothing deadlocks. Page delivery fails only when a
// script cannot be handed to a web view.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "ombrel/base/result.h"
#include "ombrel/event/event.h"

namespace ombrel {
class Webview;
}

namespace ombrel::event {

inline constexpr std::string_view kWebviewUnavailable = "webview not available to evaluate script";

using EventId = std::uint32_t;

struct Handler {
  EventTarget target;
  std::function<void(EventId id, std::string payload)> callback;
};

struct JsHandler {
  EventTarget target;
  EventId id = 0;
};

class Listeners {
 public:
  EventId next_event_id() { return m_next_id.fetch_add(1); }

  // Native listeners.
  void listen_with_id(std::string event, EventId id, EventTarget target,
                      std::function<void(EventId, std::string)> callback);
  EventId listen(std::string event, EventTarget target,
                 std::function<void(EventId, std::string)> callback);
  void unlisten(EventId id);
  void emit(const EmitArgs& args);
  void emit_filter(const EmitArgs& args, const TargetFilter& filter);

  // Page listeners. `listen_js` evaluates the listen script in `webview` and records the
  // listener only when the script was handed over.
  [[nodiscard]] Result<EventId> listen_js(const Webview& webview, const std::string& event,
                                          const EventTarget& target, std::uint32_t handler_id);
  void unlisten_js(const std::string& event, EventId id);
  // Evaluates the emit script in each web view that has listeners for the event; an error is
  // remembered and the other web views are still served.
  [[nodiscard]] Result<void> emit_js_filter(const std::vector<std::shared_ptr<Webview>>& webviews,
                                            const EmitArgs& args, const TargetFilter& filter);
  // True when some page listener of the event passes `filter`.
  bool has_js_listener(const std::string& event, const TargetFilter& filter) const;
  // Forgets the page listeners of a web view that is gone.
  void release_webview(const std::string& label);

 private:
  struct Listen {
    std::string event;
    EventId id;
    Handler handler;
  };
  struct Unlisten {
    EventId id;
  };
  struct Emit {
    EmitArgs args;
    TargetFilter filter;
  };
  using Pending = std::variant<Listen, Unlisten, Emit>;

  void defer(Pending op);
  void flush_pending();

  std::atomic<EventId> m_next_id{0};

  std::mutex m_handlers_mutex;
  std::map<std::string, std::map<EventId, Handler>> m_handlers;

  std::mutex m_pending_mutex;
  std::vector<Pending> m_pending;

  mutable std::mutex m_js_mutex;
  // web-view label -> event name -> listeners in the order they were added
  std::map<std::string, std::map<std::string, std::vector<JsHandler>>> m_js;
};

// The script that records a page listener in the page's registry.
std::string listen_js_script(const std::string& event, EventId id, const EventTarget& target,
                             std::uint32_t handler_id);
// The script that hands one emit to the page's listeners with those ids.
std::string emit_js_script(const EmitArgs& args, const std::vector<EventId>& ids);

}  // namespace ombrel::event

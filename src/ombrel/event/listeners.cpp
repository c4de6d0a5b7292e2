/*
 * Delivers events to native callbacks and to page scripts, with the two kinds of listener in
 * separate tables under separate mutexes. Native operations only try the handler lock: when it is
 * taken they go to the pending queue, which is replayed after an emit that ran at least one
 * callback. Page listeners are recorded per web view, and an emit sends each web view that has
 * records for the event one script naming the matching ids.
 */
#include "ombrel/event/listeners.h"

#include <algorithm>

#include "ombrel/base/format.h"
#include "ombrel/ipc/protocol.h"
#include "ombrel/manager/window.h"
#include "ombrel/scripts/scripts.h"

namespace ombrel::event {
namespace {

// Joins the lambdas into one callable, so std::visit picks the branch by the type held; a Pending
// alternative without a branch does not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Only a web view that the toolkit has made can run a script.
Result<void> hand_over(const Webview& webview, std::string script) {
  if (!webview.native()) return fail(std::string(kWebviewUnavailable));
  webview.eval(std::move(script));
  return {};
}

}  // namespace

// The page keeps its entries as window[object][event][id]. Both levels lack a prototype, so an
// event named "toString" still starts out undefined. The event goes in as JSON text with its own
// quotes, which is why its placeholders have none; the entry is configurable so that it can be
// deleted later.
std::string listen_js_script(const std::string& event, EventId id, const EventTarget& target,
                             std::uint32_t handler_id) {
  const auto object = scripts::kListenersObjectName;
  const auto name = to_json_text(Json(event));
  return ombrel::format(
      "(function () { if (window['{}'] === undefined) { Object.defineProperty(window, '{}', "
      "{ value: Object.create(null) }); } const registry = window['{}']; if (registry[{}] === "
      "undefined) { Object.defineProperty(registry, {}, { value: Object.create(null) }); } "
      "Object.defineProperty(registry[{}], '{}', { value: { target: {}, handlerId: {} }, "
      "configurable: true }); })()",
      object, object, object, name, name, name, id, to_json_text(Json(target)), handler_id);
}

// The payload is pasted in as a JavaScript expression, so it must already be JSON text. Ids 3 and
// 7 arrive as the array [3,7]; a page without the function ignores the script.
std::string emit_js_script(const EmitArgs& args, const std::vector<EventId>& ids) {
  return ombrel::format(
      "(function () { const fn = window['{}']; fn && fn({event: '{}', payload: {}}, {}) })()",
      scripts::kListenersFunctionName, args.event, args.payload, to_json_text(Json(ids)));
}

void Listeners::defer(Pending op) {
  std::lock_guard lock(m_pending_mutex);
  m_pending.push_back(std::move(op));
}

void Listeners::listen_with_id(std::string event, EventId id, EventTarget target,
                               std::function<void(EventId, std::string)> callback) {
  Handler handler{std::move(target), std::move(callback)};
  std::unique_lock lock(m_handlers_mutex, std::try_to_lock);
  if (!lock) {
    defer(Listen{std::move(event), id, std::move(handler)});
    return;
  }
  // A second listener with the same event and id replaces the first.
  m_handlers[std::move(event)].insert_or_assign(id, std::move(handler));
}

EventId Listeners::listen(std::string event, EventTarget target,
                          std::function<void(EventId, std::string)> callback) {
  // The id is fixed before the listener is stored, so the caller gets it even when storing is
  // deferred.
  const EventId id = next_event_id();
  listen_with_id(std::move(event), id, std::move(target), std::move(callback));
  return id;
}

void Listeners::unlisten(EventId id) {
  std::unique_lock lock(m_handlers_mutex, std::try_to_lock);
  if (!lock) {
    defer(Unlisten{id});
    return;
  }
  // The caller gives no event name, so each event's table is searched; an unknown id changes
  // nothing.
  for (auto& [name, handlers] : m_handlers) handlers.erase(id);
}

void Listeners::emit(const EmitArgs& args) {
  emit_filter(args, [](const EventTarget&) { return true; });
}

void Listeners::emit_filter(const EmitArgs& args, const TargetFilter& filter) {
  bool ran = false;
  {
    std::unique_lock lock(m_handlers_mutex, std::try_to_lock);
    if (!lock) {
      // The queued emit runs after this call has returned, so the filter must not refer to the
      // caller's locals.
      defer(Emit{args, filter});
      return;
    }
    auto found = m_handlers.find(args.event);
    if (found != m_handlers.end()) {
      // Callbacks run in ascending id order. The lock stays held, so the map cannot change under
      // the loop.
      for (const auto& [id, handler] : found->second) {
        if (!filter(handler.target)) continue;
        handler.callback(id, args.payload);
        ran = true;
      }
    }
  }
  // Outside the block above because the replayed operations take the handler lock themselves.
  if (ran) flush_pending();
}

void Listeners::flush_pending() {
  std::vector<Pending> pending;
  {
    std::lock_guard lock(m_pending_mutex);
    // Emptying the queue first lets a replayed operation defer again without meeting this lock;
    // what it adds goes into the fresh queue. The batch is replayed in the order it was queued.
    pending.swap(m_pending);
  }
  for (auto& op : pending) {
    std::visit(Overloaded{
                   [&](Listen& listen) {
                     listen_with_id(std::move(listen.event), listen.id,
                                    std::move(listen.handler.target),
                                    std::move(listen.handler.callback));
                   },
                   [&](Unlisten& unlisten_op) { unlisten(unlisten_op.id); },
                   [&](Emit& emit_op) { emit_filter(emit_op.args, emit_op.filter); },
               },
               op);
  }
}

Result<EventId> Listeners::listen_js(const Webview& webview, const std::string& event,
                                     const EventTarget& target, std::uint32_t handler_id) {
  const EventId id = next_event_id();
  // A failure returns here, before anything is recorded; the id is used up all the same.
  OMBREL_TRY(hand_over(webview, listen_js_script(event, id, target, handler_id)));
  std::lock_guard lock(m_js_mutex);
  m_js[webview.label()][event].push_back(JsHandler{target, id});
  return id;
}

// Drops only the native record and runs no script in the page.
void Listeners::unlisten_js(const std::string& event, EventId id) {
  std::lock_guard lock(m_js_mutex);
  for (auto& [label, events] : m_js) {
    auto found = events.find(event);
    if (found == events.end()) continue;
    std::erase_if(found->second, [&](const JsHandler& handler) { return handler.id == id; });
  }
}

Result<void> Listeners::emit_js_filter(const std::vector<std::shared_ptr<Webview>>& webviews,
                                       const EmitArgs& args, const TargetFilter& filter) {
  Result<void> status;
  for (const auto& webview : webviews) {
    std::vector<EventId> ids;
    {
      // Held just while the ids are gathered, so no script is handed over under the lock. The
      // filter does run under it and must not call back into the page listener methods.
      std::lock_guard lock(m_js_mutex);
      auto by_webview = m_js.find(webview->label());
      if (by_webview == m_js.end()) continue;
      auto by_event = by_webview->second.find(args.event);
      if (by_event == by_webview->second.end() || by_event->second.empty()) continue;
      for (const auto& handler : by_event->second) {
        if (filter(handler.target)) ids.push_back(handler.id);
      }
    }
    // Only the first error is kept. A web view whose listeners all fail the filter still gets the
    // script, with an empty id list.
    if (auto handed = hand_over(*webview, emit_js_script(args, ids)); !handed && status) {
      status = std::move(handed);
    }
  }
  return status;
}

bool Listeners::has_js_listener(const std::string& event, const TargetFilter& filter) const {
  std::lock_guard lock(m_js_mutex);
  for (const auto& [label, events] : m_js) {
    auto found = events.find(event);
    if (found == events.end()) continue;
    for (const auto& handler : found->second) {
      if (filter(handler.target)) return true;
    }
  }
  return false;
}

// Needed before a label is used again: a new web view under it would otherwise inherit records of
// listeners its page never made.
void Listeners::release_webview(const std::string& label) {
  std::lock_guard lock(m_js_mutex);
  m_js.erase(label);
}

}  // namespace ombrel::event

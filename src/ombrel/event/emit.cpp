#include "ombrel/event/emit.h"

#include "ombrel/event/listeners.h"
#include "ombrel/web/encoding.h"

namespace ombrel::event {
namespace {

using Kind = platform::WindowEvent::Kind;

Result<void> emit_with(const AppHandle& app, std::string event, const Json& payload,
                       const TargetFilter& filter) {
  auto& manager = app.manager();
  // The payload is serialized once here, and both calls below deliver the same text.
  const auto args = EmitArgs::make(std::move(event), payload);
  // The status is held back, not returned at once, so that a failing web view does not keep
  // emit_filter from running.
  auto status = manager.listeners.emit_js_filter(manager.webviews.registry.all(), args, filter);
  manager.listeners.emit_filter(args, filter);
  return status;
}

Json position_json(const platform::PhysicalPosition& position) {
  return {{"x", position.x}, {"y", position.y}};
}

Result<Json> paths_json(const std::vector<std::string>& paths) {
  // Starts as an array because a default Json is null; an empty path list must give [].
  Json out = Json::array();
  for (const auto& path : paths) {
    // JSON text has to be UTF-8, and nlohmann::json throws when it serializes other bytes. One bad
    // path refuses the whole list.
    if (!web::decode_utf8_strict(path)) return fail(std::string(kInvalidUtf8Path));
    out.push_back(path);
  }
  return out;
}

bool is_drag(Kind kind) {
  return kind == Kind::DragEntered || kind == Kind::DragOver || kind == Kind::DragDropped ||
         kind == Kind::DragLeft;
}

}  // namespace

Result<void> emit(const AppHandle& app, std::string event, const Json& payload) {
  return emit_with(app, std::move(event), payload, [](const EventTarget&) { return true; });
}

Result<void> emit_to(const AppHandle& app, const EventTarget& target, std::string event,
                     const Json& payload) {
  return emit_with(app, std::move(event), payload, filter_for(target));
}

Result<void> emit_to_window(const AppHandle& app, const std::string& window_label,
                            std::string event, const Json& payload) {
  return emit_with(app, std::move(event), payload, window_filter(window_label));
}

Result<std::pair<std::string, Json>> window_event_payload(const platform::WindowEvent& event) {
  auto size_json = [](const platform::PhysicalSize& size) {
    return Json{{"width", size.width}, {"height", size.height}};
  };
  // The paths and where they are, for a drag that enters or drops.
  auto drop_payload = [&](const char* name) -> Result<std::pair<std::string, Json>> {
    // Checked before the braced list (see OMBREL_TRY).
    auto paths = OMBREL_TRY(paths_json(event.paths));
    return std::pair{std::string(name), Json{{"paths", std::move(paths)},
                                             {"position", position_json(event.position)}}};
  };
  switch (event.kind) {
    case Kind::Resized:
      return std::pair{std::string("ombrel://resize"), size_json(event.size)};
    case Kind::Moved:
      return std::pair{std::string("ombrel://move"), position_json(event.position)};
    case Kind::CloseRequested:
      return std::pair{std::string(kCloseRequested), Json()};
    case Kind::Destroyed:
      return std::pair{std::string("ombrel://destroyed"), Json()};
    case Kind::Focused:
      return std::pair{std::string("ombrel://focus"), Json()};
    case Kind::Blurred:
      return std::pair{std::string("ombrel://blur"), Json()};
    case Kind::ScaleFactorChanged:
      return std::pair{std::string("ombrel://scale-change"),
                       Json{{"scaleFactor", event.scale_factor}, {"size", size_json(event.size)}}};
    case Kind::ThemeChanged:
      return std::pair{std::string("ombrel://theme-changed"),
                       Json(platform::theme_name(event.theme))};
    case Kind::DragEntered:
      return drop_payload("ombrel://drag-enter");
    case Kind::DragOver:
      return std::pair{std::string("ombrel://drag-over"),
                       Json{{"position", position_json(event.position)}}};
    case Kind::DragDropped:
      return drop_payload("ombrel://drag-drop");
    case Kind::DragLeft:
      return std::pair{std::string("ombrel://drag-leave"), Json()};
  }
  return fail("unknown window event");
}

// Uses the same filter as emit_to_window, so the answer matches who would receive the event. A
// listener of kind Any therefore counts for every window label.
bool page_handles_close(const AppHandle& app, const std::string& window_label) {
  return app.manager().listeners.has_js_listener(std::string(kCloseRequested),
                                                 window_filter(window_label));
}

Result<void> forward_window_event(const AppHandle& app, const std::string& window_label,
                                  const platform::WindowEvent& event) {
  auto [name, payload] = OMBREL_TRY(window_event_payload(event));
  // The AnyLabel target also reaches listeners of kind Webview and AnyLabel with this label, which
  // the window filter used below leaves out.
  if (is_drag(event.kind) && app.get_webview(window_label)) {
    return emit_to(app, EventTarget::any_label(window_label), std::move(name), payload);
  }
  return emit_to_window(app, window_label, std::move(name), payload);
}

}  // namespace ombrel::event

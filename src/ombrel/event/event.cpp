#include "ombrel/event/event.h"

#include <array>
#include <utility>

#include "ombrel/base/json_read.h"
#include "ombrel/ipc/protocol.h"
#include "ombrel/manager/label.h"

namespace ombrel::event {
namespace {

using Kind = EventTarget::Kind;

constexpr std::array<std::pair<std::string_view, Kind>, 6> kKinds{{
    {"Any", Kind::Any},
    {"AnyLabel", Kind::AnyLabel},
    {"App", Kind::App},
    {"Window", Kind::Window},
    {"Webview", Kind::Webview},
    {"WebviewWindow", Kind::WebviewWindow},
}};

bool labelled(Kind kind) { return kind != Kind::Any && kind != Kind::App; }

std::string_view kind_name(Kind kind) {
  for (const auto& [name, value] : kKinds) {
    if (value == kind) return name;
  }
  return "Any";
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  // Window labels follow the same character rule, but an empty event name is allowed.
  return name.empty() || is_valid_label(name);
}

Result<void> decode(const Json& value, EventName& out) {
  std::string text;
  OMBREL_TRY(json::decode(value, text));
  if (!is_valid_event_name(text)) return fail(std::string(kInvalidEventName));
  out.value = std::move(text);
  return {};
}

Result<void> decode(const Json& value, EventTarget& out) {
  if (!value.is_object()) {
    return tl::unexpected(json::invalid_type(value, "internally tagged enum EventTarget"));
  }
  auto kind = value.find("kind");
  if (kind == value.end()) return tl::unexpected(json::missing_field("kind"));
  EventTarget target;
  OMBREL_TRY(json::decode_variant(*kind, target.kind, kKinds));
  if (labelled(target.kind)) {
    auto label = value.find("label");
    if (label == value.end()) return tl::unexpected(json::missing_field("label"));
    OMBREL_TRY(json::decode(*label, target.label));
  }
  out = std::move(target);
  return {};
}

void to_json(Json& out, const EventTarget& target) {
  out = Json::object();
  out["kind"] = std::string(kind_name(target.kind));
  if (labelled(target.kind)) out["label"] = target.label;
}

EmitArgs EmitArgs::make(std::string event, const Json& payload) {
  return {std::move(event), to_json_text(payload)};
}

// Any on either side matches before labels are compared. Otherwise the emit's kind decides: Window
// "main" reaches Window and AnyLabel listeners labelled "main", but not a WebviewWindow listener
// with that label.
bool accepts(const EventTarget& emit_target, const EventTarget& listener) {
  if (listener.kind == Kind::Any || emit_target.kind == Kind::Any) return true;
  const bool same_label = listener.label == emit_target.label;
  switch (emit_target.kind) {
    case Kind::AnyLabel:
      return listener.kind != Kind::App && same_label;
    case Kind::Window:
      return (listener.kind == Kind::AnyLabel || listener.kind == Kind::Window) && same_label;
    case Kind::Webview:
      return (listener.kind == Kind::AnyLabel || listener.kind == Kind::Webview) && same_label;
    case Kind::WebviewWindow:
      return (listener.kind == Kind::AnyLabel || listener.kind == Kind::WebviewWindow) &&
             same_label;
    case Kind::App:
      // Labels play no part between App targets.
      return listener.kind == Kind::App;
    case Kind::Any:
      break;
  }
  return true;
}

TargetFilter filter_for(EventTarget emit_target) {
  return [emit_target = std::move(emit_target)](const EventTarget& listener) {
    return accepts(emit_target, listener);
  };
}

// Differs from accepts with a Window target: WebviewWindow listeners with the label are included,
// AnyLabel listeners are not.
TargetFilter window_filter(std::string window_label) {
  return [label = std::move(window_label)](const EventTarget& listener) {
    if (listener.kind == Kind::Any) return true;
    return (listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow) &&
           listener.label == label;
  };
}

}  // namespace ombrel::event

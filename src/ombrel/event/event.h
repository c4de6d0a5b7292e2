// Event names, targets and the emit arguments: the values every part of the event system shares,
// and the target filter that decides which listener an emit reaches. Pure values; any thread.
// Decoding fails with the JSON reader's messages or the event-name text below.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ombrel/base/result.h"

namespace ombrel::event {

using Json = nlohmann::json;

inline constexpr std::string_view kInvalidEventName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Letters and digits of any script and "-", "/", ":" and "_"; the empty name passes.
bool is_valid_event_name(std::string_view name);

struct EventName {
  std::string value;
  bool operator==(const EventName&) const = default;
};
[[nodiscard]] Result<void> decode(const Json& value, EventName& out);

struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // for the labelled kinds only

  static EventTarget any() { return {Kind::Any, {}}; }
  static EventTarget any_label(std::string label) { return {Kind::AnyLabel, std::move(label)}; }
  static EventTarget app() { return {Kind::App, {}}; }
  static EventTarget window(std::string label) { return {Kind::Window, std::move(label)}; }
  static EventTarget webview(std::string label) { return {Kind::Webview, std::move(label)}; }
  static EventTarget webview_window(std::string label) {
    return {Kind::WebviewWindow, std::move(label)};
  }
  bool operator==(const EventTarget&) const = default;
};
[[nodiscard]] Result<void> decode(const Json& value, EventTarget& out);
void to_json(Json& out, const EventTarget& target);

// One emit: the name and the payload serialised once for every receiver.
struct EmitArgs {
  std::string event;
  std::string payload;  // JSON text

  static EmitArgs make(std::string event, const Json& payload);
};

// Decides whether a listener, by its own target, receives an emit.
using TargetFilter = std::function<bool(const EventTarget& listener)>;

// What an emit to `target` reaches; "Any" listeners always pass.
bool accepts(const EventTarget& emit_target, const EventTarget& listener);
TargetFilter filter_for(EventTarget emit_target);
// A window's own events: Window or WebviewWindow listeners of that label, and "Any".
TargetFilter window_filter(std::string window_label);

}  // namespace ombrel::event

#include "ombrel/scripts/scripts.h"

#include "ombrel/scripts/source.h"
#include "ombrel/scripts/template.h"

namespace ombrel::scripts {

namespace {

// Template::raw takes a std::string, to which a string_view does not convert implicitly.
std::string str(std::string_view text) { return std::string(text); }

// Both halves of the bridge get their event name here; with different tokens they would not hear
// each other.
std::string ipc_bridge_event_name(std::string_view token) {
  return "ombrel-ipc-" + std::string(token);
}

}  // namespace

std::string transport_script(std::string_view invoke_key, std::string_view os_name) {
  return Template(source::transport())
      .raw("process_ipc_message_fn", str(source::process_ipc_message()))
      .value("os_name", str(os_name))
      .value("fetch_channel_data_command", str(kChannelFetchCommand))
      .value("invoke_key", str(invoke_key))
      .render();
}

std::string metadata_script(std::string_view window_label, std::string_view webview_label) {
  // js_string_literal already adds quotes and escapes, so the labels go in raw: main arrives as
  // "main", quotes included.
  return Template(source::metadata())
      .raw("window_label", js_string_literal(window_label))
      .raw("webview_label", js_string_literal(webview_label))
      .render();
}

std::string init_bundle(bool freeze_prototype, std::string_view os_name, bool use_https_scheme) {
  return Template(source::init_bundle())
      .raw("freeze_prototype", str(freeze_prototype_script(freeze_prototype)))
      .raw("pattern_script", pattern_script())
      .raw("ipc_script", ipc_router_script())
      .raw("core_script", core_script(os_name, use_https_scheme))
      .raw("event_initialization_script", event_dispatch_script())
      .render();
}

std::string_view freeze_prototype_script(bool freeze_prototype) {
  // The empty view makes the marker in init_bundle vanish when freezing is off.
  return freeze_prototype ? source::freeze_prototype() : std::string_view();
}

std::string pattern_script() {
  // The page sees JSON.parse('{"pattern":"brownfield"}').
  return Template(source::pattern())
      .value("pattern", nlohmann::json{{"pattern", str(kPatternName)}})
      .render();
}

std::string ipc_router_script() {
  return Template(source::ipc()).value("isolation_origin", "").render();
}

std::string core_script(std::string_view os_name, bool use_https_scheme) {
  return Template(source::internals())
      .value("os_name", str(os_name))
      .value("protocol_scheme", use_https_scheme ? "https" : "http")
      .render();
}

std::string event_dispatch_script() {
  return Template(source::event_dispatch())
      .raw("listeners_function_name", js_string_literal(kListenersFunctionName))
      .raw("listeners_object_name", js_string_literal(kListenersObjectName))
      .render();
}

std::string unlisten_listener_script(std::string_view event_expression,
                                     std::string_view event_id_expression) {
  // The event and its id are inserted unquoted, as code; a caller that means a fixed name must
  // pass it with its quotes.
  return Template(source::unlisten())
      .raw("listeners_object_name", js_string_literal(kListenersObjectName))
      .raw("event", str(event_expression))
      .raw("event_id", str(event_id_expression))
      .render();
}

std::string event_plugin_script() {
  // The parameter names of this arrow function must match the two expressions passed on, since the
  // inserted body refers to them.
  return Template(source::event_plugin())
      .raw("unregister_listener_function",
           "(event, eventId) => " + unlisten_listener_script("event", "eventId"))
      .render();
}

std::string path_constants_script() {
  return Template(source::path_constants()).value("sep", "/").value("delimiter", ":").render();
}

std::string drag_script(std::string_view os_name) {
  return Template(source::drag()).value("os_name", str(os_name)).render();
}

std::string zoom_script(std::string_view os_name) {
  return Template(source::zoom_hotkeys()).value("os_name", str(os_name)).render();
}

std::string ipc_bridge_main_world_script(std::string_view token) {
  return Template(source::ipc_main_world())
      .value("event_name", ipc_bridge_event_name(token))
      .render();
}

std::string ipc_bridge_isolated_world_script(std::string_view token) {
  return Template(source::ipc_isolated_world())
      .value("event_name", ipc_bridge_event_name(token))
      .value("handler_name", str(kIpcMessageHandlerName))
      .render();
}

}  // namespace ombrel::scripts

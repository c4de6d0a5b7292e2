#include "ombrel/scripts/scripts.h"

#include "ombrel/base/embedded.h"
#include "ombrel/scripts/template.h"

OMBREL_EMBEDDED(ombrel_script_bootstrap)
OMBREL_EMBEDDED(ombrel_script_transport)
OMBREL_EMBEDDED(ombrel_script_process_ipc_message)
OMBREL_EMBEDDED(ombrel_script_metadata)
OMBREL_EMBEDDED(ombrel_script_init_bundle)
OMBREL_EMBEDDED(ombrel_script_freeze_prototype)
OMBREL_EMBEDDED(ombrel_script_pattern)
OMBREL_EMBEDDED(ombrel_script_ipc)
OMBREL_EMBEDDED(ombrel_script_core)
OMBREL_EMBEDDED(ombrel_script_event_dispatch)
OMBREL_EMBEDDED(ombrel_script_unlisten)
OMBREL_EMBEDDED(ombrel_script_event_plugin)
OMBREL_EMBEDDED(ombrel_script_path_constants)
OMBREL_EMBEDDED(ombrel_script_drag)
OMBREL_EMBEDDED(ombrel_script_zoom_hotkeys)
OMBREL_EMBEDDED(ombrel_script_print)
OMBREL_EMBEDDED(ombrel_script_link_click)
OMBREL_EMBEDDED(ombrel_script_global_api)
OMBREL_EMBEDDED(ombrel_script_shell_global)
OMBREL_EMBEDDED(ombrel_script_updater_global)
OMBREL_EMBEDDED(ombrel_script_ipc_main_world)
OMBREL_EMBEDDED(ombrel_script_ipc_isolated_world)

namespace ombrel::scripts {

namespace {

std::string str(std::string_view text) { return std::string(text); }

std::string ipc_bridge_event_name(std::string_view token) {
  return "ombrel-ipc-" + std::string(token);
}

}  // namespace

std::string_view bootstrap_script() { return ombrel_script_bootstrap(); }

std::string transport_script(std::string_view invoke_key, std::string_view os_name) {
  return Template(ombrel_script_transport())
      .raw("process_ipc_message_fn", str(process_ipc_message_function()))
      .value("os_name", str(os_name))
      .value("fetch_channel_data_command", str(kChannelFetchCommand))
      .value("invoke_key", str(invoke_key))
      .render();
}

std::string metadata_script(std::string_view window_label, std::string_view webview_label) {
  return Template(ombrel_script_metadata())
      .raw("window_label", js_string_literal(window_label))
      .raw("webview_label", js_string_literal(webview_label))
      .render();
}

std::string init_bundle(bool freeze_prototype, std::string_view os_name, bool use_https_scheme) {
  return Template(ombrel_script_init_bundle())
      .raw("freeze_prototype", str(freeze_prototype_script(freeze_prototype)))
      .raw("pattern_script", pattern_script())
      .raw("ipc_script", ipc_router_script())
      .raw("core_script", core_script(os_name, use_https_scheme))
      .raw("event_initialization_script", event_dispatch_script())
      .render();
}

std::string_view process_ipc_message_function() { return ombrel_script_process_ipc_message(); }

std::string_view freeze_prototype_script(bool freeze_prototype) {
  return freeze_prototype ? ombrel_script_freeze_prototype() : std::string_view();
}

std::string pattern_script() {
  return Template(ombrel_script_pattern())
      .value("pattern", nlohmann::json{{"pattern", str(kPatternName)}})
      .render();
}

std::string ipc_router_script() {
  return Template(ombrel_script_ipc()).value("isolation_origin", "").render();
}

std::string core_script(std::string_view os_name, bool use_https_scheme) {
  return Template(ombrel_script_core())
      .value("os_name", str(os_name))
      .value("protocol_scheme", use_https_scheme ? "https" : "http")
      .render();
}

std::string event_dispatch_script() {
  return Template(ombrel_script_event_dispatch())
      .raw("listeners_function_name", js_string_literal(kListenersFunctionName))
      .raw("listeners_object_name", js_string_literal(kListenersObjectName))
      .render();
}

std::string unlisten_listener_script(std::string_view event_expression,
                                     std::string_view event_id_expression) {
  return Template(ombrel_script_unlisten())
      .raw("listeners_object_name", js_string_literal(kListenersObjectName))
      .raw("event", str(event_expression))
      .raw("event_id", str(event_id_expression))
      .render();
}

std::string event_plugin_script() {
  return Template(ombrel_script_event_plugin())
      .raw("unregister_listener_function",
           "(event, eventId) => " + unlisten_listener_script("event", "eventId"))
      .render();
}

std::string path_constants_script() {
  return Template(ombrel_script_path_constants())
      .value("sep", "/")
      .value("delimiter", ":")
      .render();
}

std::string drag_script(std::string_view os_name) {
  return Template(ombrel_script_drag()).value("os_name", str(os_name)).render();
}

std::string zoom_script(std::string_view os_name) {
  return Template(ombrel_script_zoom_hotkeys()).value("os_name", str(os_name)).render();
}

std::string_view print_script() { return ombrel_script_print(); }

std::string_view link_click_script() { return ombrel_script_link_click(); }

std::string_view global_api_bundle() { return ombrel_script_global_api(); }

std::string_view shell_global_script() { return ombrel_script_shell_global(); }

std::string_view updater_global_script() { return ombrel_script_updater_global(); }

std::string ipc_bridge_main_world_script(std::string_view token) {
  return Template(ombrel_script_ipc_main_world())
      .value("event_name", ipc_bridge_event_name(token))
      .render();
}

std::string ipc_bridge_isolated_world_script(std::string_view token) {
  return Template(ombrel_script_ipc_isolated_world())
      .value("event_name", ipc_bridge_event_name(token))
      .value("handler_name", str(kIpcMessageHandlerName))
      .render();
}

}  // namespace ombrel::scripts

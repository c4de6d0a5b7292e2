// The page scripts a web view receives before its first page loads, rendered with their values.
// Scripts without values are read directly as `source::<name>()` (ombrel/scripts/source.h, views
// of bytes linked into the binary); templated ones are rendered here on each call. Pure
// functions: any thread; they do not fail.
//
// Message-handler wire (WebKitGTK). The page's `window.ipc.postMessage(s)` is a frozen main-world
// function (ipc_bridge_main_world_script, top frame, document start) that hands `s` to an
// isolated-world script (ipc_bridge_isolated_world_script, all frames, document start, world
// kIpcBridgeWorldName) through a DOM event whose name carries a per-process token. The isolated
// script posts to the handler kIpcMessageHandlerName, registered in that same world, one JSON text:
//
//   {"url": "<the posting frame's location.href>", "message": "<s, unchanged>"}
//
// The URL is read in the isolated world, which page code cannot reach, so the page cannot forge it.
// Only the top frame has a posting end; the isolated script ignores events in other frames.
// The manager renders both once per process with a random token and hands them, with the two
// names, to the toolkit as `platform::IpcBridge`.
#pragma once

#include <string>
#include <string_view>

#include "ombrel/scripts/source.h"

namespace ombrel::scripts {

// Page-side names shared with the event system.
inline constexpr std::string_view kListenersFunctionName =
    "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObjectName =
    "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__OMBREL_CHANNEL__|fetch";
inline constexpr std::string_view kPatternName = "brownfield";

inline constexpr std::string_view kIpcMessageHandlerName = "ipc";
inline constexpr std::string_view kIpcBridgeWorldName = "ombrel-bridge";

// The bridge itself, installed first and in this order.
[[nodiscard]] std::string transport_script(std::string_view invoke_key, std::string_view os_name);
[[nodiscard]] std::string metadata_script(std::string_view window_label,
                                          std::string_view webview_label);
[[nodiscard]] std::string init_bundle(bool freeze_prototype, std::string_view os_name,
                                      bool use_https_scheme);

// Pieces of the above, for callers that assemble them differently.
[[nodiscard]] std::string_view freeze_prototype_script(bool freeze_prototype);
[[nodiscard]] std::string pattern_script();
[[nodiscard]] std::string ipc_router_script();
[[nodiscard]] std::string core_script(std::string_view os_name, bool use_https_scheme);
[[nodiscard]] std::string event_dispatch_script();

// An expression that drops the page callback of one listener. Both arguments are JavaScript
// expressions (for example a name, or a string literal and a number).
[[nodiscard]] std::string unlisten_listener_script(std::string_view event_expression,
                                                   std::string_view event_id_expression);

// Plugin page scripts.
[[nodiscard]] std::string event_plugin_script();
[[nodiscard]] std::string path_constants_script();
[[nodiscard]] std::string drag_script(std::string_view os_name);
[[nodiscard]] std::string zoom_script(std::string_view os_name);

// The message-handler pair (see the top of this file). `token` is drawn once per process and is
// the same for both; any text of letters and digits will do.
[[nodiscard]] std::string ipc_bridge_main_world_script(std::string_view token);
[[nodiscard]] std::string ipc_bridge_isolated_world_script(std::string_view token);

}  // namespace ombrel::scripts

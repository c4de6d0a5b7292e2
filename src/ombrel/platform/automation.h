// The automation switch: with it on, a WebDriver client may drive the program's web views. The
// program reads it from the environment once, before it creates its toolkit. Pure; any thread.
#pragma once

namespace ombrel::platform {

inline constexpr const char* kAutomationVariable = "OMBREL_WEBVIEW_AUTOMATION";

// `value` is the variable's value, null when it is not set; only the exact text "true" is on.
bool automation_enabled(const char* value);

}  // namespace ombrel::platform

// What every web view is given to talk to the application: the "ombrel" asset scheme bound to
// its window origin, the "ipc" scheme and the script message handler, each knowing the web
// view's label. Built on any thread; the handlers run on the main thread.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ombrel/platform/toolkit.h"

namespace ombrel {

class AppHandle;

std::vector<std::pair<std::string, platform::SchemeHandler>> webview_protocols(
    const AppHandle& app, const std::string& label, const std::string& window_origin);

std::function<void(std::string text, std::string frame_url)> webview_message_handler(
    const AppHandle& app, const std::string& label);

}  // namespace ombrel

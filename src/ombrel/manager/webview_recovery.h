// The way back for a web view whose page cannot be shown: the failure page in place of a load
// that failed for the network or a certificate, its retries, and a fresh page after the page's
// web process ended. The decisions are offline::LoadRecovery's; these hooks feed it what the
// toolkit reports and carry out its plans through the toolkit. Built on any thread; the hooks
// run on the main thread.
#pragma once

#include <string>

#include "ombrel/platform/toolkit.h"

namespace ombrel {

class AppHandle;

// Wraps `attributes.page_load_handler` (the failure page's own load events do not reach it; it
// is told NetworkAway when the page for the network being away replaces a load) and sets the
// load-failure, web-process and connectivity handlers of the web view `label`.
void add_webview_recovery(const AppHandle& app, const std::string& label,
                          platform::WebviewAttributes& attributes);

}  // namespace ombrel

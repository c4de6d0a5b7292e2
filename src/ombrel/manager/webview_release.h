// What a web view's pages held goes with the web view, whichever way it went (its window
// destroyed, or the web view closed on its own). Any thread.
#pragma once

namespace ombrel {

class AppHandle;
class Webview;

// Clears its resources, drops its unfetched channel data (nobody can fetch it any more, and a
// paced producer stops waiting) and its page listeners (a new web view may reuse the label),
// then tells every plugin, so that what they keep for the web view goes too.
void release_webview(const AppHandle& app, const Webview& webview);

}  // namespace ombrel

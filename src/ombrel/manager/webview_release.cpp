/*
 * Resources are cleared through the object itself; channel data and listeners are found by its
 * label.
 */
#include "ombrel/manager/webview_release.h"

#include "ombrel/app/app_handle.h"
#include "ombrel/ipc/channel.h"

namespace ombrel {

void release_webview(const AppHandle& app, const Webview& webview) {
  webview.resources().clear();
  // The queue may not exist, hence the check.
  if (auto queue = app.state<ipc::ChannelDataIpcQueue>()) queue->release(webview.label());
  app.manager().listeners.release_webview(webview.label());
}

}  // namespace ombrel

#include "ombrel/manager/webview_release.h"

#include "ombrel/app/app_handle.h"
#include "ombrel/ipc/channel.h"
#include "ombrel/plugin/plugin.h"

namespace ombrel {

void release_webview(const AppHandle& app, const Webview& webview) {
  webview.resources().clear();
  if (auto queue = app.state<ipc::ChannelDataIpcQueue>()) queue->release(webview.label());
  app.manager().listeners.release_webview(webview.label());
  app.manager().with_plugins([&](const PluginStore& store) {
    for (const auto& plugin : store.plugins()) plugin->webview_released(app, webview);
  });
}

}  // namespace ombrel

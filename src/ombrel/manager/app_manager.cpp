/*
 * Gathers at start-up what later web views share. The constructor renders the transport script and
 * the bridge scripts once and parses the frontend URL once. `prepare_webview` then copies the
 * results into each web view it prepares.
 */
#include "ombrel/manager/app_manager.h"

#include <sys/random.h>

#include <random>

#include "ombrel/platform/platform_values.h"
#include "ombrel/scripts/scripts.h"

namespace ombrel {
namespace {

// Names the bridge's DOM event for this process: pages cannot guess it.
std::string bridge_token() {
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[16];
  // An error (-1, converted to a huge unsigned value) and a short read both differ from 16, so
  // either way the whole array is filled again.
  if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes) {
    std::random_device device;
    for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  std::string token;
  // Each byte gives one character: 255 % 36 is 3, a `d`.
  for (auto byte : bytes) token.push_back(kDigits[byte % 36]);
  return token;
}

platform::IpcBridge ipc_bridge() {
  const auto token = bridge_token();
  return {std::string(scripts::kIpcBridgeWorldName), std::string(scripts::kIpcMessageHandlerName),
          scripts::ipc_bridge_main_world_script(token),
          scripts::ipc_bridge_isolated_world_script(token)};
}

}  // namespace

AppManager::AppManager(config::Context context, platform::Toolkit& toolkit, PluginStore plugins,
                       std::string invoke_key, acl::ResolvedAcl acl)
    : m_context(std::move(context)),
      m_toolkit(toolkit),
      m_plugins(std::move(plugins)),
      m_authority(std::move(acl)) {
  // Must read `invoke_key` before the next line moves it away.
  webviews.transport_script = scripts::transport_script(invoke_key, platform::current().os_name);
  webviews.invoke_key = std::move(invoke_key);
  webviews.ipc_bridge = ipc_bridge();
  if (const auto& frontend = m_context.config.build.frontend_dist) {
    if (auto url = web::Url::parse(*frontend);
        url && url->has_host() && !url->has_opaque_path()) {
      webviews.frontend_url = std::move(*url);
    }
  }
}

}  // namespace ombrel

#include "ombrel/manager/app_manager.h"

#include "ombrel/platform/platform_values.h"
#include "ombrel/scripts/scripts.h"

namespace ombrel {

AppManager::AppManager(config::Context context, platform::Toolkit& toolkit, PluginStore plugins,
                       std::string invoke_key, acl::ResolvedAcl acl)
    : m_context(std::move(context)),
      m_toolkit(toolkit),
      m_plugins(std::move(plugins)),
      m_authority(std::move(acl)) {
  webviews.transport_script = scripts::transport_script(invoke_key, platform::current().os_name);
  webviews.invoke_key = std::move(invoke_key);
}

}  // namespace ombrel

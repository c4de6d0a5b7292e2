#include "setup.h"

#include "plugins/shell/plugin.h"

namespace varnek {

std::vector<ombrel::Result<std::shared_ptr<ombrel::Plugin>>> program_plugins() {
  std::vector<ombrel::Result<std::shared_ptr<ombrel::Plugin>>> plugins;
  plugins.push_back(ombrel::shell::build_plugin());
  ombrel::PluginBuilder updater("updater");
  plugins.push_back(updater.try_build());
  return plugins;
}

ombrel::Result<void> setup_hook(ombrel::App&) { return {}; }

}  // namespace varnek

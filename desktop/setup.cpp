#include "setup.h"

namespace varnek {

std::vector<ombrel::Result<std::shared_ptr<ombrel::Plugin>>> program_plugins() {
  std::vector<ombrel::Result<std::shared_ptr<ombrel::Plugin>>> plugins;
  ombrel::PluginBuilder shell("shell");
  plugins.push_back(shell.try_build());
  ombrel::PluginBuilder updater("updater");
  plugins.push_back(updater.try_build());
  return plugins;
}

ombrel::Result<void> setup_hook(ombrel::App&) { return {}; }

}  // namespace varnek

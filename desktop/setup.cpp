#include "setup.h"

#include "plugins/shell/plugin.h"
#include "plugins/updater/plugin.h"
#include "startup_update_task.h"

namespace varnek {

std::vector<ombrel::Result<std::shared_ptr<ombrel::Plugin>>> program_plugins() {
  std::vector<ombrel::Result<std::shared_ptr<ombrel::Plugin>>> plugins;
  plugins.push_back(ombrel::shell::build_plugin());
  plugins.push_back(ombrel::updater::UpdaterPluginBuilder().build());
  return plugins;
}

// The main window exists by now; the update runs beside it and is never waited for.
ombrel::Result<void> setup_hook(ombrel::App& app) {
  start_update_task(app.handle());
  return {};
}

}  // namespace varnek

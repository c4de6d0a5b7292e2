#include "startup_update_task.h"

#include "ombrel/base/task_runtime.h"
#include "plugins/updater/plugin.h"
#include "plugins/updater/startup_update.h"

namespace varnek {

void start_update_task(const ombrel::AppHandle& app) {
  ombrel::tasks::spawn([app] {
    // On this worker thread the restart asks the loop to exit and parks the thread for good.
    auto state = app.state<ombrel::updater::UpdaterState>();
    ombrel::updater::run_startup_update(ombrel::updater::updater(app), [&app] { app.restart(); },
                                        state ? state->retry_later : std::nullopt);
  });
}

}  // namespace varnek

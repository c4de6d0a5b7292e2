// The start-up update: one silent attempt to check, download, verify and install, then restart
// into the new version. Every failure ends the attempt quietly; nothing is retried. Blocks on the
// network and the disk, so it runs on a task-runtime worker, never on the main loop.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "plugins/updater/updater.h"

namespace ombrel::updater {

// Runs the attempt with an already built updater (or the failure to build one); `restart` is
// called only after a successful installation. `retry_later` is a version not to install in
// this run (one whose first start here could not reach the service).
void run_startup_update(const Result<Updater>& updater, const std::function<void()>& restart,
                        const std::optional<std::string>& retry_later = std::nullopt);

}  // namespace ombrel::updater

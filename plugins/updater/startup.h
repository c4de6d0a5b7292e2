// The start-up update: one silent attempt to check, download, verify and install, then restart
// into the new version. Every failure ends the attempt quietly; nothing is retried. Blocks on the
// network and the disk, so it runs on a task-runtime worker, never on the main loop.
#pragma once

#include <functional>

#include "plugins/updater/updater.h"

namespace ombrel::updater {

// Runs the attempt with an already built updater (or the failure to build one); `restart` is
// called only after a successful installation.
void run_startup_update(const Result<Updater>& updater, const std::function<void()>& restart);

}  // namespace ombrel::updater

// What this program adds to the framework: its plugins (shell, then updater) and its setup hook,
// which starts the start-up update task without waiting for it.
#pragma once

#include <memory>
#include <vector>

#include "ombrel/app/app.h"

namespace varnek {

std::vector<ombrel::Result<std::shared_ptr<ombrel::Plugin>>> program_plugins();

ombrel::Result<void> setup_hook(ombrel::App& app);

}  // namespace varnek

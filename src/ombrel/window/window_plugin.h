// The "window" plugin: pages query and control native windows (geometry, state, decorations,
// cursor, badge and progress, effects, creation and destruction), and every page gets the
// drag-region script. Built once at start-up; any thread.
#pragma once

#include <memory>

#include "ombrel/plugin/plugin.h"

namespace ombrel::window {

std::shared_ptr<Plugin> plugin();

}  // namespace ombrel::window

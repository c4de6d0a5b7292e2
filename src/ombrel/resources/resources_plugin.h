// The "resources" plugin: `close` releases a resource the page holds by id, looking in the
// caller's web-view table, then its window's, then the application's. Built once at start-up;
// any thread.
#pragma once

#include <memory>

#include "ombrel/plugin/plugin.h"

namespace ombrel::resources {

std::shared_ptr<Plugin> plugin();

}  // namespace ombrel::resources

// The "event" plugin: the page's listen, unlisten, emit and emit_to commands, and the page script
// that lets the page drop its listeners. Built once at start-up; any thread.
#pragma once

#include <memory>

#include "ombrel/plugin/plugin.h"

namespace ombrel::event {

std::shared_ptr<Plugin> plugin();

}  // namespace ombrel::event

// Logging with a target per module (for example "ombrel::manager"). The program installs no
// sink, so nothing is written unless a sink is installed (tests and debugging do). Any thread.
#pragma once

#include <spdlog/spdlog.h>
#include <memory>
#include <string>

namespace ombrel::log {

// The logger of a module; created on first use with the installed sinks.
std::shared_ptr<spdlog::logger> get(const std::string& target);

// Routes every logger, existing and future, to `sink` (nullptr removes it).
void set_sink(spdlog::sink_ptr sink);

}  // namespace ombrel::log

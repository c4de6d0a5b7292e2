/*
 * Keeps one logger per target in a map, guarded by one mutex together with the current sink. `get`
 * gives a new logger that sink; `set_sink` stores another and swaps it into the loggers already
 * made.
 */
#include "ombrel/base/log.h"

#include <mutex>
#include <unordered_map>

namespace ombrel::log {
namespace {
std::mutex g_mutex;
spdlog::sink_ptr g_sink;
std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> g_loggers;
}  // namespace

std::shared_ptr<spdlog::logger> get(const std::string& target) {
  std::lock_guard lock(g_mutex);
  auto& logger = g_loggers[target];
  if (!logger) {
    logger = std::make_shared<spdlog::logger>(target);
    if (g_sink) logger->sinks().push_back(g_sink);
    // spdlog's default level, info, would drop debug messages.
    logger->set_level(spdlog::level::debug);
  }
  return logger;
}

void set_sink(spdlog::sink_ptr sink) {
  std::lock_guard lock(g_mutex);
  g_sink = sink;
  for (auto& [_, logger] : g_loggers) {
    logger->sinks().clear();
    if (sink) logger->sinks().push_back(sink);
  }
}

}  // namespace ombrel::log

/*
 * Chains the check and the installation with empty progress callbacks; finding no update ends the
 * attempt just as an error does, without a restart.
 */
#include "plugins/updater/startup.h"

namespace ombrel::updater {

void run_startup_update(const Result<Updater>& updater, const std::function<void()>& restart) {
  if (!updater) return;
  auto update = updater->check();
  if (!update || !update->has_value()) return;
  auto installed =
      (*update)->download_and_install([](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  if (!installed) return;
  restart();
}

}  // namespace ombrel::updater

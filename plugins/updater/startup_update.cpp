/*
 * Walks one update attempt through its gates: a usable updater, an offered version, two reasons to
 * decline that version, then the installation and the restart. Failures return without a word,
 * while a declined version is explained through tell_update.
 */
#include "plugins/updater/startup_update.h"

#include "ombrel/base/format.h"
#include "plugins/updater/bundle_version.h"
#include "plugins/updater/rollback.h"

namespace ombrel::updater {

void run_startup_update(const Result<Updater>& updater, const std::function<void()>& restart,
                        const std::optional<std::string>& retry_later) {
  if (!updater) return;
  auto update = updater->check();
  if (!update || !update->has_value()) return;
  if (retry_later && same_version(*retry_later, (*update)->version)) {
    tell_update(format("update: version {} could not reach the service at its first start here; "
                       "it is installed again on the next start",
                       (*update)->version));
    return;
  }
  // An empty path means this installation has nowhere to keep such a record, so there is nothing
  // to compare.
  if (const auto record = updater->rollback_record(); !record.empty()) {
    // A version that failed its first start here waits for a newer one.
    if (auto rolled_back = rolled_back_version(record)) {
      auto refused = web::Version::parse(*rolled_back);
      auto offered = web::Version::parse((*update)->version);
      // With 1.4.0 on record, 1.4.0 and 1.3.9 are declined and 1.4.1 goes ahead. If either text
      // does not parse as a version, the record does not block the update.
      if (refused && offered &&
          web::compare_total(*offered, *refused) != std::strong_ordering::greater) {
        tell_update(format("update: version {} was rolled back here and is not installed again",
                             (*update)->version));
        return;
      }
    }
  }
  auto installed =
      (*update)->download_and_install([](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  if (!installed) return;
  restart();
}

}  // namespace ombrel::updater

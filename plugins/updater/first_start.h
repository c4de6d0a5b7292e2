// A new version's first start after an update. The program that installed the update starts it
// with one end of a socket pair (named by OMBREL_UPDATE_REPORT_FD) and waits: the new version
// writes to it once its main page has reached its load event. Nothing of the new version's code
// is needed to detect a failure: if it ends with a non-zero status or a signal before reporting,
// or has not reported within `kFirstStartBound`, the installing program puts the previous bundle
// back, remembers the version it took out and starts the previous one. A status of 0 is a normal
// end (the user quit): the new version stays. The watch runs on the thread that relaunches, after
// the event loop has ended; the new version's side runs on the main thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ombrel/process/restart.h"
#include "plugins/updater/install.h"

namespace ombrel::updater {

inline constexpr std::string_view kReportFdVariable = "OMBREL_UPDATE_REPORT_FD";
// Start-up to the main page's load event is about a second here, well under half a minute on a
// loaded machine; a version that has not got there in two minutes is taken as hung.
inline constexpr std::chrono::seconds kFirstStartBound{120};

struct FirstStart {
  bool failed = false;
  std::string why;  // for the log: how it ended
};

// Waits for the report on `report_fd` or the end of `child`, at most `bound`; a child still
// running at the bound is killed. Takes `report_fd` over.
FirstStart watch_first_start(pid_t child, int report_fd, std::chrono::milliseconds bound);

struct WatchedUpdate {
  std::filesystem::path install_location;
  std::string old_version;
  std::string new_version;
};

// The relaunch of a restart after `update` was installed: starts the new version with the
// report channel, watches it and rolls back if it fails.
process::Relauncher watched_relauncher(WatchedUpdate update,
                                       std::chrono::milliseconds bound = kFirstStartBound,
                                       InstallSteps steps = system_install_steps());

// The new version's side. Takes the channel from the environment (removing the variable, so
// that children of this program never see it); -1 when the program was not started to report.
int take_report_channel();
// Writes the report once and closes the channel.
void report_loaded(int channel);

}  // namespace ombrel::updater

// A new version's first start after an update. The program that installed the update starts it
// with one end of a socket pair (named by OMBREL_UPDATE_REPORT_FD) and watches it; the new version
// tells it, one line each, that its main window's service page has committed ("committed"),
// reached DOMContentLoaded with no load failure since ("loaded"), or could not be loaded because
// the network is away ("network-away"), and that the window had the user's input ("input").
// A load event, an image that takes its time and a page that the core put in place of a failed
// load do not count. Nothing of the new version's code is needed to detect a failure.
//
// The verdict: "loaded" or "input" keeps the version; so does an end with status 0 (the user
// quit) and a page that committed but is still loading at the bound (slow is not broken). An end
// with another status or a signal is a failure that is remembered, as is a start that shows no
// page within the bound (it is then ended: SIGTERM, then SIGKILL after `kTermGrace`); a start
// that only got the network-away page in that time is a failure that is not remembered, so that
// the version is tried again on a later start. The watch then puts the previous bundle back and
// starts it. The watch runs in the installing program re-executed in its watch mode
// (watch_mode.h), where that cannot start on the thread that relaunches; the new version's side
// runs on the main thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ombrel/platform/page_load.h"
#include "ombrel/process/restart.h"
#include "plugins/updater/install.h"

namespace ombrel::updater {

inline constexpr std::string_view kReportFdVariable = "OMBREL_UPDATE_REPORT_FD";
// Set for the version put back after a failure that is not remembered: it does not install the
// version named again during this run, so that a service that cannot be reached does not turn
// every start into an install.
inline constexpr std::string_view kRetryLaterVariable = "OMBREL_UPDATE_RETRY_LATER";
// Start-up to the main page's DOMContentLoaded is about a second here, well under half a minute on
// a loaded machine; a version that has shown no page in two minutes is taken as hung.
inline constexpr std::chrono::seconds kFirstStartBound{120};
// Between SIGTERM and SIGKILL for a version that is ended at the bound.
inline constexpr std::chrono::seconds kTermGrace{5};

struct FirstStart {
  bool failed = false;
  // A failure of the version itself (an exit, a signal, a hang): the version is not installed
  // again until a newer one is offered.
  bool remembered = false;
  std::string why;  // for the log: how it went
};

// Waits for the report on `report_fd` or the end of `child`, at most `bound` (see above). Takes
// `report_fd` over.
FirstStart watch_first_start(pid_t child, int report_fd, std::chrono::milliseconds bound,
                             std::chrono::milliseconds grace = kTermGrace);

struct WatchedUpdate {
  std::filesystem::path install_location;
  std::string old_version;
  std::string new_version;
  // Set for a package update: its kept packages (kept_package.h) instead of a bundle's
  // generations.
  std::filesystem::path package_folder = {};
};

// The relaunch of a restart after `update` was installed: starts the new version with the
// report channel, watches it and rolls back if it fails: the previous bundle exchanged back in,
// or the kept package installed again. A package version without one to go back to stays, and
// the line says so.
process::Relauncher watched_relauncher(WatchedUpdate update,
                                       std::chrono::milliseconds bound = kFirstStartBound,
                                       InstallSteps steps = system_install_steps());

// The new version's side. Takes the channel from the environment (removing the variable, so
// that children of this program never see it); -1 when the program was not started to report.
int take_report_channel();
// The version this run must not install (kRetryLaterVariable), taken from the environment.
std::optional<std::string> take_retry_later();

// Follows the main window's page loads and tells the watch what counts. Any thread.
class FirstStartReport {
 public:
  // Takes `channel` over; -1: nothing is reported.
  explicit FirstStartReport(int channel) : m_channel(channel) {}
  ~FirstStartReport();
  FirstStartReport(const FirstStartReport&) = delete;
  FirstStartReport& operator=(const FirstStartReport&) = delete;

  // The page's loads and the user's input (PageLoadEvent::UserInput).
  void on_main_page_load(const std::string& url, platform::PageLoadEvent event);

 private:
  // Writes one line; the last one closes the channel.
  void send(std::string_view line, bool last);

  std::mutex m_mutex;
  int m_channel;
  bool m_committed = false;
};

}  // namespace ombrel::updater

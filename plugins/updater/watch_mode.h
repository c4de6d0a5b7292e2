// The watch of a new version's first start, away from the session. After its event loop has
// ended, the installing program re-executes itself in a small watch mode (the description of the
// watch in OMBREL_UPDATE_WATCH): the new image has no toolkit and no web engine, so the engine's
// web and network processes, which lose their connection with the old image, end; the watch
// waits until they have, then starts the new version and watches it (first_start_watch.h). So the two
// programs never hold the website data at once, and the old page runs no script beside the new
// one. Only where the re-execution cannot be done does the watch run in the installing program.
// Main thread; the watch mode runs before anything else of the program.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "plugins/updater/first_start_watch.h"

namespace ombrel::updater {

inline constexpr std::string_view kWatchVariable = "OMBREL_UPDATE_WATCH";
// How long the engine's processes get to end after the re-execution before they are killed.
inline constexpr std::chrono::seconds kEngineEndPatience{10};

struct WatchRequest {
  WatchedUpdate update;
  std::chrono::milliseconds bound{kFirstStartBound};
  std::string program;             // the new version's executable
  std::vector<std::string> args;   // the recorded start-up arguments
};

std::string encode_watch_request(const WatchRequest& request);
std::optional<WatchRequest> decode_watch_request(const std::string& text);

// The relaunch the updater sets after installing a bundle: re-executes this program in watch
// mode; where that fails, watches in this process (watched_relauncher).
process::Relauncher relauncher_in_watch_mode(WatchedUpdate update, std::chrono::milliseconds bound);

// In a program started in watch mode: runs the watch and answers the status to end with.
// Nothing in any other program. Call first in main, before the toolkit is set up.
std::optional<int> run_watch_mode();

// The processes of the web engine (its web and network processes, their sandbox and bus proxy)
// among this process's children; waits until they have ended, at most `patience`, then kills and
// reaps those left. Other children are left alone.
void wait_for_engine_processes(std::chrono::milliseconds patience);

}  // namespace ombrel::updater

// Relaunching the program: the running executable (or, inside a bundle, the executable its
// `Contents/Info.plist` names) is started again with the recorded arguments, then this process
// ends with status 0. Called on whichever thread performs the restart; `restart` never returns.
// A relaunch that cannot start the new instance is logged ("failed to restart app: {}") and the
// process still ends.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ombrel/base/env.h"
#include "ombrel/base/result.h"

namespace ombrel::process {

// The path of the running executable as it was when the process started: an update may have
// moved the file since, and the relaunch must start what is now at the original path.
std::optional<std::filesystem::path> current_executable();

// The program a relaunch starts for `executable`: the bundle's `CFBundleExecutable` when the
// executable lies in `Contents/MacOS/` and the property list names one, else `executable`.
std::filesystem::path relaunch_target(const std::filesystem::path& executable);

// What a relaunch may give the new instance beyond this process's environment.
struct RelaunchExtras {
  std::vector<std::string> env;  // NAME=VALUE, added to (or replacing) this process's
  int inherited_fd = -1;         // stays open in the new instance under the same number
};

// Starts the new instance: `program` with `args` minus the first (the program name), without
// waiting; its process id. Fails with the system's text when it cannot be started.
[[nodiscard]] Result<pid_t> start_relaunched(const std::filesystem::path& program,
                                             const std::vector<std::string>& args,
                                             const RelaunchExtras& extras = {});

// Starts the new instance and returns; the caller ends the process. Set by whoever needs more
// than a plain start (the updater watches a new version's first start).
using Relauncher = std::function<void(const std::filesystem::path& program, const Env& env)>;

// Relaunches through `relauncher` if given, else with a plain start, then ends the process with
// status 0.
[[noreturn]] void restart(const Env& env, const Relauncher& relauncher = {});

}  // namespace ombrel::process

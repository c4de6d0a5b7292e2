// Relaunching the program: the running executable (or, inside a bundle, the executable its
// `Contents/Info.plist` names) is started again with the recorded arguments, then this process
// ends with status 0. Called on whichever thread performs the restart; `restart` never returns.
// A relaunch that cannot start the new instance is logged ("failed to restart app: {}") and the
// process still ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ombrel/app/state.h"
#include "ombrel/base/result.h"

namespace ombrel::process {

// The path of the running executable as it was when the process started: an update may have
// moved the file since, and the relaunch must start what is now at the original path.
std::optional<std::filesystem::path> current_executable();

// The program a relaunch starts for `executable`: the bundle's `CFBundleExecutable` when the
// executable lies in `Contents/MacOS/` and the property list names one, else `executable`.
std::filesystem::path relaunch_target(const std::filesystem::path& executable);

// Starts the new instance: `program` with `args` minus the first (the program name), without
// waiting. Fails with the system's text when it cannot be started.
[[nodiscard]] Result<void> start_relaunched(const std::filesystem::path& program,
                                            const std::vector<std::string>& args);

[[noreturn]] void restart(const Env& env);

}  // namespace ombrel::process

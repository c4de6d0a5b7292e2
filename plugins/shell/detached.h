// Starts a program detached from this process: in a new session, with standard input, output
// and error on /dev/null, never waited for by the caller. Any thread. A failure to start it
// (program not found, not executable) is an error with the system's text, an argument holding a
// NUL byte fails with nul.h's text; what the program does afterwards is not observed.
#pragma once

#include <string>
#include <vector>

#include "ombrel/base/result.h"

namespace ombrel::shell {

// `argv[0]` is looked up on PATH when it has no "/". The child is reaped in the background so
// that no zombie is left behind.
[[nodiscard]] Result<void> spawn_in_new_session(const std::vector<std::string>& argv);

}  // namespace ombrel::shell

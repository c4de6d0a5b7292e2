// Text handed to the system ends at its first NUL byte, while validators and scopes see all of
// it: "/home/u/.ssh/id_rsa\0.pdf" passes ".*\.pdf" and reaches the program as the key file. So a
// NUL anywhere is refused before anything starts. Pure; any thread.
#pragma once

#include <string_view>

#include "ombrel/base/result.h"
#include "plugins/shell/command.h"

namespace ombrel::shell {

inline constexpr std::string_view kNulRefused =
    "a program, its arguments, working directory, environment or a path to open may not hold a "
    "NUL byte";

// Fails with kNulRefused.
[[nodiscard]] Result<void> refuse_nul(std::string_view text);
// The program, each argument, the working directory and every environment name and value.
[[nodiscard]] Result<void> refuse_nul(const Command& command);

}  // namespace ombrel::shell

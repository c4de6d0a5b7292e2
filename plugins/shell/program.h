// The programs that `open` may be asked to open a path with, and the command line that opens a
// path on a platform (a column of platform/platform_values.h). Pure data and functions; any thread.
// Reading an unknown program name fails with "unknown program {}".
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/base/result.h"
#include "ombrel/platform/platform_values.h"

namespace ombrel::shell {

enum class Program {
  Open,
  Start,
  XdgOpen,
  Gio,
  GnomeOpen,
  KdeOpen,
  WslView,
  Firefox,
  Chrome,
  Chromium,
  Safari,
};

// Compares the name in lower case; the error carries the name as given.
[[nodiscard]] Result<Program> parse_program(std::string_view name);

// Reads a `with` argument: a string naming a program.
[[nodiscard]] Result<void> decode(const nlohmann::json& value, Program& out);

// The application name handed to the system opener ("Google Chrome" for Chrome).
std::string_view application_name(Program program);

// The command line that opens `path` on the platform of `column`: with the system's default
// handler, or with `with`. Linux names executables, looked up on PATH; another platform's
// program (open, start, safari, wslview) gives the column's own opener instead.
std::vector<std::string> opener_command(const platform::PlatformValues& column,
                                        std::string_view path, std::optional<Program> with);

}  // namespace ombrel::shell

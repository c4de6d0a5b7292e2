// A program ready to run: its path, arguments, working directory and environment. Built by the
// shell scope (shell_scope.h) for plain and sidecar calls; run by process.h. Any thread.
// Building a sidecar command fails with the system's text, or "current executable path has no
// parent".
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/base/result.h"

namespace ombrel::shell {

struct Command {
  std::string program;  // looked up on PATH when it holds no "/"
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  bool clear_env = false;
  std::map<std::string, std::string> env;  // added to (or, with clear_env, making up) the environment

  static Command create(std::string program);
  // The sidecar `name` beside the running executable (relative_command_path).
  [[nodiscard]] static Result<Command> sidecar(std::string_view name);
};

// `name` in the running executable's directory (its parent when that is a "deps" folder), with
// an "exe" extension removed.
[[nodiscard]] Result<std::string> relative_command_path(std::string_view name);
// The same rule from a given executable path.
[[nodiscard]] Result<std::string> relative_command_path(const std::filesystem::path& executable,
                                                        std::string_view name);

}  // namespace ombrel::shell

/*
 * Names a program by path and wraps it in a Command. A sidecar is resolved against the directory
 * of the running executable and passed to create, which logs it; arguments and environment are
 * left for the caller.
 */
#include "plugins/shell/command.h"

#include <cerrno>
#include <cstring>

#include "ombrel/base/log.h"
#include "ombrel/process/restart.h"

namespace ombrel::shell {
namespace fs = std::filesystem;
namespace {

void log_creation(const std::string& program) {
  log::get("ombrel_plugin_shell::process")->debug("Creating sidecar {}", program);
}

}  // namespace

Command Command::create(std::string program) {
  log_creation(program);
  Command command;
  command.program = std::move(program);
  return command;
}

Result<Command> Command::sidecar(std::string_view name) {
  auto path = OMBREL_TRY(relative_command_path(name));
  return create(std::move(path));
}

Result<std::string> relative_command_path(std::string_view name) {
  auto executable = process::current_executable();
  if (!executable) return fail(std::strerror(ENOENT));
  return relative_command_path(*executable, name);
}

Result<std::string> relative_command_path(const fs::path& executable, std::string_view name) {
  if (!executable.has_parent_path()) return fail("current executable path has no parent");
  fs::path directory = executable.parent_path();
  // With the executable at /t/debug/deps/app, "tool" resolves to /t/debug/tool.
  if (directory.filename() == "deps") directory = directory.parent_path();
  fs::path path = directory / fs::path(name);
  // Only a literal ".exe" goes: "tool.exe" becomes "tool", while "tool-1.2" keeps its ending.
  if (path.extension() == ".exe") path.replace_extension();
  return path.string();
}

}  // namespace ombrel::shell

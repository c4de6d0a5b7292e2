#include "ombrel/process/restart.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ombrel/base/format.h"
#include "ombrel/base/log.h"
#include "ombrel/base/plist.h"
#include "ombrel/process/spawn.h"

namespace ombrel::process {
namespace fs = std::filesystem;
namespace {

// The error_code overload turns a failure into nullopt; an exception thrown during static
// initialisation could not be caught and would end the program.
std::optional<fs::path> read_executable_link() {
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

// Read before main: once an update has swapped the bundle, the link names the moved file.
const std::optional<fs::path> g_startup_executable = read_executable_link();

// Worker threads may still run: skip static destructors, keep buffered output.
[[noreturn]] void end_process() {
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace

std::optional<fs::path> current_executable() {
  // Reads the link again only if the startup read failed.
  return g_startup_executable ? g_startup_executable : read_executable_link();
}

fs::path relaunch_target(const fs::path& executable) {
  const auto macos_dir = executable.parent_path();
  const auto contents_dir = macos_dir.parent_path();
  if (macos_dir.filename() == "MacOS" && contents_dir.filename() == "Contents") {
    if (auto name = plist::string_value(contents_dir / "Info.plist", "CFBundleExecutable"))
      return macos_dir / *name;
  }
  return executable;
}

Result<pid_t> start_relaunched(const fs::path& program, const std::vector<std::string>& args,
                               const RelaunchExtras& extras) {
  SpawnRequest request;
  request.argv.push_back(program.string());
  if (args.size() > 1) request.argv.insert(request.argv.end(), args.begin() + 1, args.end());
  request.env = environment_with(extras.env);
  if (extras.inherited_fd >= 0) request.inherited_fds.push_back(extras.inherited_fd);
  return spawn(request);
}

void restart(const Env& env, const Relauncher& relauncher) {
  auto executable = current_executable();
  if (!executable) end_process();
  const auto program = relaunch_target(*executable);
  if (relauncher) {
    relauncher(program, env);
  } else if (auto started = start_relaunched(program, env.args); !started) {
    log::get("ombrel::process")
        ->error(format("failed to restart app: {}", started.error().message));
  }
  end_process();
}

}  // namespace ombrel::process

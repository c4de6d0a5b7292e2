#include "ombrel/process/restart.h"

#include <plist/plist.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "ombrel/base/format.h"
#include "ombrel/base/log.h"

extern char** environ;

namespace ombrel::process {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> read_executable_link() {
  std::error_code error;
  auto path = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

// Read before main: once an update has swapped the bundle, the link names the moved file.
const std::optional<fs::path> g_startup_executable = read_executable_link();

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};

std::optional<std::string> bundle_executable_name(const fs::path& info_plist) {
  std::ifstream in(info_plist, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plist_t parsed = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
  std::unique_ptr<void, PlistDeleter> root(parsed);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
  plist_t node = plist_dict_get_item(root.get(), "CFBundleExecutable");
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(node, &value);
  if (!value) return std::nullopt;
  std::string name(value);
  std::free(value);
  return name;
}

// Worker threads may still run: skip static destructors, keep buffered output.
[[noreturn]] void end_process() {
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace

std::optional<fs::path> current_executable() {
  return g_startup_executable ? g_startup_executable : read_executable_link();
}

fs::path relaunch_target(const fs::path& executable) {
  const auto macos_dir = executable.parent_path();
  const auto contents_dir = macos_dir.parent_path();
  if (macos_dir.filename() == "MacOS" && contents_dir.filename() == "Contents") {
    if (auto name = bundle_executable_name(contents_dir / "Info.plist")) return macos_dir / *name;
  }
  return executable;
}

Result<pid_t> start_relaunched(const fs::path& program, const std::vector<std::string>& args,
                               const RelaunchExtras& extras) {
  std::vector<std::string> owned{program.string()};
  if (args.size() > 1) owned.insert(owned.end(), args.begin() + 1, args.end());
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_owned;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view item(*entry);
    auto name = item.substr(0, item.find('=') + 1);
    bool replaced = std::any_of(extras.env.begin(), extras.env.end(),
                                [&](const std::string& extra) { return extra.starts_with(name); });
    if (!replaced) env_owned.emplace_back(item);
  }
  env_owned.insert(env_owned.end(), extras.env.begin(), extras.env.end());
  std::vector<char*> envp;
  for (auto& entry : env_owned) envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Duplicating a descriptor onto itself clears its close-on-exec flag in the child only.
  if (extras.inherited_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, extras.inherited_fd, extras.inherited_fd);
  }
  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return fail(std::strerror(error));
  return pid;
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

#include "plugins/updater/watch_mode.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ombrel/process/instance_lock.h"
#include "ombrel/process/spawn.h"
#include "plugins/updater/rollback.h"

extern char** environ;

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A child of this process that belongs to the web engine, by its executable's name.
bool is_engine_process(pid_t pid) {
  std::error_code code;
  const auto exe = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", code);
  if (code) return false;
  const std::string name = exe.filename().string();
  return name.starts_with("WebKit") || name == "bwrap" || name == "xdg-dbus-proxy";
}

std::vector<pid_t> engine_children() {
  std::vector<pid_t> found;
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat(fs::path("/proc") / entry->d_name / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
    if (parent == self && is_engine_process(static_cast<pid_t>(pid))) {
      found.push_back(static_cast<pid_t>(pid));
    }
  }
  closedir(proc);
  return found;
}

// A zombie's executable can no longer be read: reap every engine child the moment it ends, so
// that what is left in the list is still running.
bool reap_ended(std::vector<pid_t>& children) {
  std::erase_if(children, [](pid_t pid) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    return got == pid || (got < 0 && errno == ECHILD);
  });
  return children.empty();
}

// The descriptors of a handed-over one-instance claim (process/instance_lock.h).
std::vector<unsigned> handed_over_claim() {
  const char* named = std::getenv(std::string(process::kHandOverVariable).c_str());
  unsigned lock = 0;
  unsigned socket_fd = 0;
  if (!named || std::sscanf(named, "%u,%u", &lock, &socket_fd) != 2) return {};
  return {std::min(lock, socket_fd), std::max(lock, socket_fd)};
}

void close_all_but(const std::vector<unsigned>& kept) {
  unsigned from = 3;
  for (unsigned fd : kept) {
    if (fd < from) continue;
    if (fd > from) close_range(from, fd - 1, 0);
    from = fd + 1;
  }
  close_range(from, ~0U, 0);
}

}  // namespace

std::string encode_watch_request(const WatchRequest& request) {
  return json{{"install", request.update.install_location.string()},
              {"old", request.update.old_version},
              {"new", request.update.new_version},
              {"packages", request.update.package_folder.string()},
              {"bound", request.bound.count()},
              {"program", request.program},
              {"args", request.args}}
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<WatchRequest> decode_watch_request(const std::string& text) {
  json value = json::parse(text, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  try {
    WatchRequest request;
    request.update = {value.at("install").get<std::string>(), value.at("old").get<std::string>(),
                      value.at("new").get<std::string>(),
                      value.value("packages", std::string())};
    request.bound = std::chrono::milliseconds(value.at("bound").get<std::int64_t>());
    request.program = value.at("program").get<std::string>();
    request.args = value.at("args").get<std::vector<std::string>>();
    if ((request.update.install_location.empty() && request.update.package_folder.empty()) ||
        request.program.empty() ||
        request.bound.count() <= 0) {
      return std::nullopt;
    }
    return request;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

void wait_for_engine_processes(std::chrono::milliseconds patience) {
  std::vector<pid_t> children = engine_children();
  const auto deadline = Clock::now() + patience;
  while (!reap_ended(children)) {
    if (Clock::now() >= deadline) {
      for (pid_t pid : children) kill(pid, SIGKILL);
      for (pid_t pid : children) (void)process::wait_for(pid);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

process::Relauncher relauncher_in_watch_mode(WatchedUpdate update,
                                             std::chrono::milliseconds bound) {
  return [update = std::move(update), bound](const fs::path& program, const Env& env) {
    WatchRequest request{update, bound, program.string(), env.args};
    const std::string variable =
        std::string(kWatchVariable) + "=" + encode_watch_request(request);
    std::vector<std::string> entries = process::environment_with({variable});
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string name = env.args.empty() ? std::string("varnek") : env.args.front();
    char* argv[] = {name.data(), nullptr};
    std::fflush(nullptr);
    // The image the program started from, wherever the update moved its file.
    execve("/proc/self/exe", argv, envp.data());
    tell_update("update: the watch could not start on its own (" +
                std::string(std::strerror(errno)) + "); it runs in this program");
    watched_relauncher(update, bound)(program, env);
  };
}

std::optional<int> run_watch_mode() {
  const std::string name(kWatchVariable);
  const char* found = std::getenv(name.c_str());
  if (!found) return std::nullopt;
  const std::string text = found;
  unsetenv(name.c_str());
  // Whatever the old image left open without close-on-exec (a connection of the engine's
  // processes among them) goes, so that they end and the new version inherits none of it; only
  // the one-instance claim handed over stays, for the new version (and, if it fails, the one put
  // back) to take over.
  close_all_but(handed_over_claim());
  auto request = decode_watch_request(text);
  if (!request) {
    tell_update("update: the watch was started without a readable description; it ends");
    return 0;
  }
  wait_for_engine_processes(kEngineEndPatience);
  Env env;
  env.args = request->args;
  watched_relauncher(request->update, request->bound)(request->program, env);
  return 0;
}

}  // namespace ombrel::updater

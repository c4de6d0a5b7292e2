#include "ombrel/process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "ombrel/base/format.h"

extern char** environ;

namespace ombrel::process {
namespace {

tl::unexpected<Error> system_error(int code) { return fail(std::strerror(code)); }

// Owns one of the two spawn descriptors; `ok` is false when it could not be initialised.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnHolder {
 public:
  SpawnHolder() { m_ok = Init(&m_value) == 0; }
  ~SpawnHolder() {
    if (m_ok) Destroy(&m_value);
  }
  SpawnHolder(const SpawnHolder&) = delete;
  SpawnHolder& operator=(const SpawnHolder&) = delete;
  T* get() { return &m_value; }
  bool ok() const { return m_ok; }

 private:
  T m_value{};
  bool m_ok = false;
};

using SpawnActions = SpawnHolder<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                 posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnHolder<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

int add_stream(posix_spawn_file_actions_t* actions, int target, int source) {
  if (source == kInheritStream) return 0;
  if (source == kNullStream) {
    const int mode = target == 0 ? O_RDONLY : O_WRONLY;
    return posix_spawn_file_actions_addopen(actions, target, "/dev/null", mode, 0);
  }
  return posix_spawn_file_actions_adddup2(actions, source, target);
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

void Fd::reset() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

Result<Pipe> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return system_error(errno);
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

std::vector<std::string> environment_with(const std::vector<std::string>& entries, bool clear) {
  std::vector<std::string> out;
  if (!clear) {
    for (char** entry = environ; entry && *entry; ++entry) {
      std::string_view text(*entry);
      const auto name = text.substr(0, text.find('='));
      const bool replaced = std::any_of(entries.begin(), entries.end(), [&](const auto& extra) {
        return extra.size() > name.size() && extra.starts_with(name) && extra[name.size()] == '=';
      });
      if (!replaced) out.emplace_back(text);
    }
  }
  out.insert(out.end(), entries.begin(), entries.end());
  return out;
}

Result<pid_t> spawn(const SpawnRequest& request) {
  if (request.argv.empty()) return system_error(EINVAL);
  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return system_error(ENOMEM);

  for (int target = 0; target < 3; ++target) {
    if (int rc = add_stream(actions.get(), target, request.stdio[target])) return system_error(rc);
  }
  // Duplicating a descriptor onto itself clears its close-on-exec flag in the child only.
  for (int fd : request.inherited_fds) {
    if (int rc = posix_spawn_file_actions_adddup2(actions.get(), fd, fd)) return system_error(rc);
  }
  if (request.cwd) {
    if (int rc = posix_spawn_file_actions_addchdir_np(actions.get(), request.cwd->c_str()))
      return system_error(rc);
  }

  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(attributes.get(), &empty);
  posix_spawnattr_setsigdefault(attributes.get(), &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (request.new_session) flags |= POSIX_SPAWN_SETSID;
  if (int rc = posix_spawnattr_setflags(attributes.get(), flags)) return system_error(rc);

  std::vector<std::string> args = request.argv;
  auto argv = pointers(args);
  std::vector<std::string> env_text = request.env ? *request.env : environment_with({});
  auto envp = pointers(env_text);

  pid_t pid = 0;
  if (int rc =
          posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), envp.data()))
    return system_error(rc);
  return pid;
}

Result<int> wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return system_error(errno);
  }
  return status;
}

Result<void> run_and_wait(const std::vector<std::string>& argv) {
  SpawnRequest request;
  request.argv = argv;
  const pid_t pid = OMBREL_TRY(spawn(request));
  const int status = OMBREL_TRY(wait_for(pid));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFSIGNALED(status)) return fail(format("ended by signal {}", WTERMSIG(status)));
  return fail(format("exited with status {}", WEXITSTATUS(status)));
}

}  // namespace ombrel::process

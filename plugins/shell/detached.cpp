#include "plugins/shell/detached.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "plugins/shell/nul.h"

extern char** environ;

namespace ombrel::shell {
namespace {

// RAII holders for the two spawn descriptors.
class SpawnActions {
 public:
  SpawnActions() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0; }
  ~SpawnActions() {
    if (m_ok) posix_spawn_file_actions_destroy(&m_actions);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &m_actions; }
  bool ok() const { return m_ok; }

 private:
  posix_spawn_file_actions_t m_actions{};
  bool m_ok = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { m_ok = posix_spawnattr_init(&m_attr) == 0; }
  ~SpawnAttributes() {
    if (m_ok) posix_spawnattr_destroy(&m_attr);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &m_attr; }
  bool ok() const { return m_ok; }

 private:
  posix_spawnattr_t m_attr{};
  bool m_ok = false;
};

Result<void> system_error(int code) { return fail(std::strerror(code)); }

}  // namespace

Result<void> spawn_in_new_session(const std::vector<std::string>& argv) {
  if (argv.empty()) return system_error(EINVAL);
  for (const auto& arg : argv) OMBREL_TRY(refuse_nul(arg));
  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ok() || !attributes.ok()) return system_error(ENOMEM);

  for (int fd : {0, 1, 2}) {
    const int mode = fd == 0 ? O_RDONLY : O_WRONLY;
    if (int rc = posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", mode, 0))
      return system_error(rc);
  }
  // The caller may run with signals blocked or handled (toolkit, worker threads); the opener
  // should start with the defaults.
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(attributes.get(), &empty);
  posix_spawnattr_setsigdefault(attributes.get(), &all);
  if (int rc = posix_spawnattr_setflags(
          attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF))
    return system_error(rc);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  if (int rc = posix_spawnp(&pid, args[0], actions.get(), attributes.get(), args.data(), environ))
    return system_error(rc);

  // Nobody reads the exit status, but someone must collect it.
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace ombrel::shell

/*
 * Starts a program in its own session, with nothing to read or write, and returns once it has
 * started; a background thread then collects its exit.
 */
#include "plugins/shell/detached.h"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "ombrel/process/spawn.h"
#include "plugins/shell/nul.h"

namespace ombrel::shell {

Result<void> spawn_in_new_session(const std::vector<std::string>& argv) {
  for (const auto& arg : argv) OMBREL_TRY(refuse_nul(arg));
  process::SpawnRequest request;
  request.argv = argv;
  request.stdio = {process::kNullStream, process::kNullStream, process::kNullStream};
  request.new_session = true;
  // A failed start returns here, before there is a child to reap.
  const pid_t pid = OMBREL_TRY(process::spawn(request));

  // Nobody reads the exit status, but someone must collect it.
  std::thread([pid] { (void)process::wait_for(pid); }).detach();
  return {};
}

}  // namespace ombrel::shell

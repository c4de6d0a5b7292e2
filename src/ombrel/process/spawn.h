// Starting a child process, the one way this program does it. The caller may run with signals
// blocked or handled (the toolkit, worker threads, a writer that blocks SIGPIPE), so every child
// starts with an empty signal mask and every disposition at its default. Any thread. A child
// that cannot be started is an Error with the system's text ("No such file or directory").
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ombrel/base/result.h"

namespace ombrel::process {

// Owns one file descriptor; closes it when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }
  void reset();

 private:
  int m_fd = -1;
};

struct Pipe {
  Fd read, write;
};

// Both ends close-on-exec, so that no other child inherits an end and keeps the pipe open.
[[nodiscard]] Result<Pipe> make_pipe();

// What a child's standard stream 0, 1 or 2 is: one of ours, /dev/null, or the same as ours.
inline constexpr int kNullStream = -1;
inline constexpr int kInheritStream = -2;

struct SpawnRequest {
  std::vector<std::string> argv;  // argv[0] is the program, looked up on PATH without a "/"
  std::optional<std::vector<std::string>> env;  // NAME=VALUE; none: this process's
  std::optional<std::string> cwd;
  std::array<int, 3> stdio{kInheritStream, kInheritStream, kInheritStream};
  std::vector<int> inherited_fds;  // stay open in the child under the same number
  bool new_session = false;
};

[[nodiscard]] Result<pid_t> spawn(const SpawnRequest& request);

// This process's environment with `entries` (NAME=VALUE) added or replacing those of the same
// name; with `clear`, only `entries`.
std::vector<std::string> environment_with(const std::vector<std::string>& entries,
                                          bool clear = false);

// Waits for `pid` and reaps it; its wait status (see waitpid).
[[nodiscard]] Result<int> wait_for(pid_t pid);

// Starts `argv` with this process's streams and environment and waits for it. Fails with the
// system's text when it cannot start, "exited with status N" or "ended by signal N" after.
[[nodiscard]] Result<void> run_and_wait(const std::vector<std::string>& argv);

}  // namespace ombrel::process

/*
 * Builds the command that swaps the installed bundle for the staged one, wraps it for macOS or
 * Linux, and runs argument vectors. Paths are quoted for the shell first; the AppleScript form
 * then escapes the finished command a second time.
 */
#include "plugins/updater/elevated.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace ombrel::updater {

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // A single-quoted string cannot contain a quote, so each one closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

std::string elevated_shell_command(const std::string& install_location,
                                   const std::string& staging) {
  // The removal comes first because `mv` onto an existing directory would put the staging
  // directory inside it. `&&` skips the move if the removal fails.
  return "rm -rf " + shell_quote(install_location) + " && mv -f " + shell_quote(staging) + " " +
         shell_quote(install_location);
}

std::string elevated_applescript(const std::string& install_location, const std::string& staging) {
  std::string command = elevated_shell_command(install_location, staging);
  std::string quoted = "\"";
  for (char c : command) {
    // AppleScript strings treat backslash as an escape, so the shell's '\'' must be written '\\''
    // to arrive unchanged.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += "\"";
  return "do shell script " + quoted + " with administrator privileges";
}

std::vector<std::string> pkexec_argv(const std::string& install_location,
                                     const std::string& staging) {
  return {"pkexec", "/bin/sh", "-c", elevated_shell_command(install_location, staging)};
}

bool run_and_wait(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  // The pointers borrow from `argv`, which outlives the spawn.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  // A signal can interrupt the wait, so EINTR tries again; giving up would leave the child
  // unreaped.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // A child killed by a signal has no exit status and counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ombrel::updater

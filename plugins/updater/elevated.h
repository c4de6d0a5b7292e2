// The administrator-authorised replacement of the installed bundle: one shell command that
// copies the staging directory, as root's and writable by root alone, into a private folder
// beside the install location, removes the install location and moves the copy there. On macOS it runs as an
// AppleScript `do shell script ... with administrator privileges`; on Linux through `pkexec`.
// The composers are pure functions of the two paths (any character passes literally); the
// runner blocks until the user has answered the authentication dialog, so call it from a worker
// thread; it is process::run_and_wait, so a refusal, a cancelled dialog or a failed command come
// back as an error saying how the command ended.
#pragma once

#include <string>
#include <vector>

#include "ombrel/process/spawn.h"

namespace ombrel::updater {

// Single-quoted for a POSIX shell.
std::string shell_quote(const std::string& text);

// t=$(mktemp -d '<beside>') && cp -R -P -p '<staging>' "$t/b" && chown -R -h 0:0 "$t/b" &&
// chmod -R u-s,g-s,go-w "$t/b" && rm -rf '<install>' && mv -f "$t/b" '<install>'; (t removed)
std::string elevated_shell_command(const std::string& install_location, const std::string& staging);

// do shell script "<command>" with administrator privileges
std::string elevated_applescript(const std::string& install_location, const std::string& staging);

// pkexec /bin/sh -c '<command>', as an argument vector.
std::vector<std::string> pkexec_argv(const std::string& install_location,
                                     const std::string& staging);

using process::run_and_wait;

}  // namespace ombrel::updater

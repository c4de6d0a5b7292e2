#include "plugins/updater/elevated.h"

#include <filesystem>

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
  const auto location = std::filesystem::path(install_location);
  const std::string kept = shell_quote(
      (location.parent_path() / ("." + location.filename().string() + ".elevated.XXXXXX"))
          .string());
  // The staged tree is the user's: whoever runs as the user could change it after the move, and
  // through it a program other users and root run. It is copied as root into a folder only root
  // can enter (new files, so a descriptor the user kept open reaches none of them), made root's
  // and closed to group and others there, and only then moved in.
  return "t=$(mktemp -d " + kept + ") && cp -R -P -p " + shell_quote(staging) +
         " \"$t/b\" && chown -R -h 0:0 \"$t/b\" && chmod -R u-s,g-s,go-w \"$t/b\" && rm -rf " +
         shell_quote(install_location) + " && mv -f \"$t/b\" " + shell_quote(install_location) +
         "; s=$?; rm -rf \"$t\"; exit $s";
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

}  // namespace ombrel::updater

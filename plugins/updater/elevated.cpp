#include "plugins/updater/elevated.h"

namespace ombrel::updater {

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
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
  return "rm -rf " + shell_quote(install_location) + " && mv -f " + shell_quote(staging) + " " +
         shell_quote(install_location);
}

std::string elevated_applescript(const std::string& install_location, const std::string& staging) {
  std::string command = elevated_shell_command(install_location, staging);
  std::string quoted = "\"";
  for (char c : command) {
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

/*
 * Looks for a NUL byte in one text, or in each text of a command, stopping at the first one found.
 */
#include "plugins/shell/nul.h"

namespace ombrel::shell {

Result<void> refuse_nul(std::string_view text) {
  // The view carries its length, so an embedded NUL is found.
  if (text.find('\0') != std::string_view::npos) return fail(std::string(kNulRefused));
  return {};
}

Result<void> refuse_nul(const Command& command) {
  OMBREL_TRY(refuse_nul(command.program));
  for (const auto& arg : command.args) OMBREL_TRY(refuse_nul(arg));
  if (command.cwd) OMBREL_TRY(refuse_nul(*command.cwd));
  for (const auto& [name, value] : command.env) {
    OMBREL_TRY(refuse_nul(name));
    OMBREL_TRY(refuse_nul(value));
  }
  return {};
}

}  // namespace ombrel::shell

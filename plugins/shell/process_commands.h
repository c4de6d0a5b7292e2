// The process commands: `execute` (an asynchronous command), `spawn`, `stdin_write` and `kill`.
// A child answers `stdin_write` and `kill` only from the web view that spawned it. Arguments come
// through the command table's extractor; failures reach the page as the texts below and those of
// shell_scope.h, process_args.h and the system.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ombrel/acl/authority.h"
#include "ombrel/ipc/channel.h"
#include "ombrel/ipc/command_table.h"
#include "plugins/shell/children.h"
#include "plugins/shell/process_args.h"
#include "plugins/shell/shell_scope.h"

namespace ombrel::shell {

inline constexpr std::string_view kProgramNotAllowed =
    "program not allowed on the configured shell scope: {}";

// A child's event as the page receives it, as JSON text: {"event": name, "payload": value}.
// Output that is not valid strict UTF-8 becomes an "Error" event with the decoder's text.
std::string js_command_event(const CommandEvent& event, const OutputMode& mode);

// What `execute` answers: {"code", "signal", "stdout", "stderr"}.
[[nodiscard]] Result<nlohmann::json> child_process_return(const Completed& completed,
                                                          const OutputMode& mode);

// Adds the process commands to the shell plugin's table; they find the children in the
// plugin's managed state `Shell`.
void add_process_commands(ipc::CommandTable& table);

// Kills each child, ignoring failures (the application's exit, a web view let go).
void kill_all(const std::vector<std::shared_ptr<CommandChild>>& children);

}  // namespace ombrel::shell

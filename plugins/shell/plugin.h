// The shell plugin ("shell"): hands links and paths to the system's opener under the open scope,
// and runs the programs that shell scope entries allow (process_commands.h). `build_plugin` runs
// on the main thread during assembly; its setup (at plugin initialisation) reads the plugin's
// configuration section and stores `Shell` as managed state, failing with "invalid regex {}: {}"
// for a configured expression that does not compile. `open` may run on any thread (it is an
// asynchronous command).
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "ombrel/base/result.h"
#include "ombrel/plugin/plugin.h"
#include "plugins/shell/children.h"
#include "plugins/shell/program.h"
#include "plugins/shell/open_scope.h"

namespace ombrel::shell {

inline constexpr std::string_view kPluginName = "shell";

// The plugin's managed state.
struct Shell {
  OpenScope open_scope;
  ChildRegistry children;
};

// The plugin with its page script (the link-click script), its setup, its commands, and the
// hooks that kill children at exit and with the web view that spawned them.
[[nodiscard]] Result<std::shared_ptr<Plugin>> build_plugin();

// The `open` command (arguments `path` and optional `with`; answers null): checks the path
// against the open scope and starts the opener detached.
[[nodiscard]] Result<void> open(const Shell& shell, std::string_view path,
                                std::optional<Program> with);

}  // namespace ombrel::shell

/*
 * Assembles the shell plugin from its page script, command table, setup and two hooks that end
 * children. Setup stores one Shell as managed state; the open command reads its scope, and the
 * hooks take children out of its registry, by web view or all at once.
 */
#include "plugins/shell/plugin.h"

#include "ombrel/app/app_handle.h"
#include "ombrel/ipc/command_table.h"
#include "ombrel/manager/webview_release.h"
#include "ombrel/manager/window.h"
#include "plugins/shell/process_commands.h"
#include "plugins/shell/scripts.h"

namespace ombrel::shell {
namespace {

struct OpenArgs {
  ipc::State<Shell> shell;
  std::string path;
  std::optional<Program> with;
  static constexpr auto fields() {
    return ipc::args(ipc::injected("shell", &OpenArgs::shell), ipc::arg("path", &OpenArgs::path),
                     ipc::arg("with", &OpenArgs::with));
  }
};

ipc::CommandTable commands() {
  ipc::CommandTable table;
  table.async("open", [](OpenArgs args) -> Result<void> {
    return open(*args.shell, args.path, args.with);
  });
  add_process_commands(table);
  return table;
}

}  // namespace

Result<std::shared_ptr<Plugin>> build_plugin() {
  return PluginBuilder(std::string(kPluginName))
      .js_init_script(std::string(scripts::link_click()))
      .invoke_handler(commands().handler())
      .setup([](const AppHandle& app, const Json& config) -> Result<void> {
        // The configuration is read first, so that an expression that does not compile ends setup
        // before any state is stored.
        auto scope = OMBREL_TRY(OpenScope::from_config(config));
        auto shell = std::make_shared<Shell>();
        shell->open_scope = std::move(scope);
        app.manage(std::move(shell));
        // No page can reach these children any more: they go as at exit.
        on_webview_released(app, [](const AppHandle& app, const std::string& label) {
          // take_webview removes the entries and returns the handles, so the kills run outside the
          // registry's lock.
          if (auto shell = app.state<Shell>()) kill_all(shell->children.take_webview(label));
        });
        return {};
      })
      .on_event([](const AppHandle& app, const RunEvent& event) {
        // Other run events leave the children running.
        if (!std::holds_alternative<run_event::Exit>(event)) return;
        if (auto shell = app.state<Shell>()) kill_all(shell->children.take_all());
      })
      .try_build();
}

Result<void> open(const Shell& shell, std::string_view path, std::optional<Program> with) {
  return shell.open_scope.open(path, with);
}

}  // namespace ombrel::shell

/*
 * Registers one synchronous command that tries to close a resource id in up to three tables, from
 * the narrowest scope to the widest, and stops at the first that holds it.
 */
#include "ombrel/resources/resources_plugin.h"

#include "ombrel/app/app_handle.h"
#include "ombrel/ipc/command_table.h"

namespace ombrel::resources {
namespace {

struct CloseArgs {
  ResourceId rid = 0;
  static constexpr auto fields() { return ipc::args(ipc::arg("rid", &CloseArgs::rid)); }
};

// One table at a time, so no two table locks are ever held together.
Result<void> close(const AppHandle& app, const Webview& webview, ResourceId rid) {
  if (webview.resources().close(rid)) return {};
  // The window may no longer be found; the search then goes on to the application's table, whose
  // error is what the page gets for an unknown id.
  if (auto window = app.get_window(webview.window_label())) {
    if (window->resources().close(rid)) return {};
  }
  return app.manager().resources.close(rid);
}

}  // namespace

std::shared_ptr<Plugin> plugin() {
  PluginBuilder builder("resources");
  builder.invoke_handler(
      ipc::CommandTable()
          .sync("close",
                [](const AppHandle& app, const Webview& webview, CloseArgs args) -> Result<void> {
                  return close(app, webview, args.rid);
                })
          .handler());
  return builder.try_build().value();
}

}  // namespace ombrel::resources

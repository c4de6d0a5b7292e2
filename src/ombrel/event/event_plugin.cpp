/*
 * Turns the page's event commands into calls on the application's listener tables and emit
 * functions. Each command's arguments are decoded into a struct through its `fields()` list, and
 * the command's lambda passes them on. A page listens first and gets an id back, then gives that
 * id with the same event name to unlisten. The two emit commands pass on the name and payload, and
 * an error from `emit` or `emit_to` becomes the command's own result.
 */
#include "ombrel/event/event_plugin.h"

#include <cstdint>
#include <optional>

#include "ombrel/event/emit.h"
#include "ombrel/event/listeners.h"
#include "ombrel/ipc/command_table.h"
#include "ombrel/scripts/scripts.h"

namespace ombrel::event {
namespace {

struct ListenArgs {
  EventName event;
  EventTarget target;
  std::uint32_t handler = 0;
  static constexpr auto fields() {
    return ipc::args(ipc::arg("event", &ListenArgs::event), ipc::arg("target", &ListenArgs::target),
                     ipc::arg("handler", &ListenArgs::handler));
  }
};

// Both values matter: `unlisten_js` looks only under the given event name, so an id sent with
// another name removes nothing.
struct UnlistenArgs {
  EventName event;
  std::uint32_t event_id = 0;
  static constexpr auto fields() {
    return ipc::args(ipc::arg("event", &UnlistenArgs::event),
                     ipc::arg("eventId", &UnlistenArgs::event_id));
  }
};

struct EmitCommandArgs {
  EventName event;
  std::optional<Json> payload;
  static constexpr auto fields() {
    return ipc::args(ipc::arg("event", &EmitCommandArgs::event),
                     ipc::arg("payload", &EmitCommandArgs::payload));
  }
};

struct EmitToArgs {
  EventTarget target;
  EventName event;
  std::optional<Json> payload;
  static constexpr auto fields() {
    return ipc::args(ipc::arg("target", &EmitToArgs::target), ipc::arg("event", &EmitToArgs::event),
                     ipc::arg("payload", &EmitToArgs::payload));
  }
};

ipc::CommandTable commands() {
  return ipc::CommandTable()
      .async("listen",
             [](const AppHandle& app, const Webview& webview,
                ListenArgs args) -> Result<std::uint32_t> {
               return app.manager().listeners.listen_js(webview, args.event.value, args.target,
                                                        args.handler);
             })
      .async("unlisten",
             [](const AppHandle& app, UnlistenArgs args) -> Result<void> {
               // An id or name that is not recorded also counts as success, so a page may unlisten
               // twice.
               app.manager().listeners.unlisten_js(args.event.value, args.event_id);
               return {};
             })
      .async("emit",
             [](const AppHandle& app, EmitCommandArgs args) -> Result<void> {
               // A payload left out is emitted as JSON null, the value of a default-made Json.
               return emit(app, std::move(args.event.value), args.payload.value_or(Json()));
             })
      .async("emit_to", [](const AppHandle& app, EmitToArgs args) -> Result<void> {
        return emit_to(app, args.target, std::move(args.event.value),
                       args.payload.value_or(Json()));
      });
}

}  // namespace

std::shared_ptr<Plugin> plugin() {
  PluginBuilder builder("event");
  builder.js_init_script(scripts::event_plugin_script());
  builder.invoke_handler(commands().handler());
  // `value()` takes the plugin directly, so a build error is not returned to the caller.
  return builder.try_build().value();
}

}  // namespace ombrel::event

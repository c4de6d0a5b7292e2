/*
 * Turns a window definition into a live window, with or without a web view. The definition becomes
 * toolkit attributes, `prepare_webview` adds scripts, schemes and handlers, and
 * `register_and_build` claims the labels before a `create_native` closure makes the native objects
 * on the main thread. The `Window` and `Webview` are therefore in the registries before they have
 * native ids. A caller on another thread gets its result while the native part may still be
 * queued, so a failure there is logged and the labels are given back.
 */
#include "ombrel/manager/window_creation.h"

#include <filesystem>
#include <functional>
#include <variant>

#include "ombrel/app/data_stores.h"
#include "ombrel/base/format.h"
#include "ombrel/base/log.h"
#include "ombrel/event/emit.h"
#include "ombrel/ipc/channel.h"
#include "ombrel/manager/label.h"
#include "ombrel/manager/placement.h"
#include "ombrel/manager/webview_handlers.h"
#include "ombrel/manager/webview_recovery.h"
#include "ombrel/platform/platform_values.h"
#include "ombrel/scripts/scripts.h"
#include "ombrel/web/url.h"

namespace ombrel {
namespace {

constexpr std::string_view kAppOrigin = "ombrel://localhost";

// The URL a web view loads: app paths live on the application's own origin.
Result<std::string> resolve_url(const config::WebviewUrl& url) {
  if (const auto* external = std::get_if<config::ExternalUrl>(&url)) return external->href;
  if (const auto* custom = std::get_if<config::CustomProtocolUrl>(&url)) {
    if (custom->href.starts_with("data:")) {
      return fail("data URLs are not supported without the `webview-data-url` feature.");
    }
    return custom->href;
  }
  const auto& path = std::get<config::AppPath>(url).path;
  auto base = web::Url::parse(std::string(kAppOrigin) + "/");
  auto resolved = OMBREL_TRY(web::Url::parse(path, &*base));
  return resolved.href();
}

// The size limits a definition gives; an unset side of a limit does not limit.
std::optional<platform::LogicalSize> min_size(const config::WindowConfig& config) {
  if (!config.min_width && !config.min_height) return std::nullopt;
  // With only `min_width` 400 set this is 400 x 0, and the `std::max` with 0 in `place_window`
  // leaves the height alone.
  return platform::LogicalSize{config.min_width.value_or(0), config.min_height.value_or(0)};
}

std::optional<platform::LogicalSize> max_size(const config::WindowConfig& config) {
  if (!config.max_width && !config.max_height) return std::nullopt;
  // 1e9 stands in for no limit: with only `max_height` 600 set, the result is 1e9 x 600.
  return platform::LogicalSize{config.max_width.value_or(1e9), config.max_height.value_or(1e9)};
}

// Copies the definition as it stands. `native_window_attributes` adds the parent and the icon, and
// `placed` may still replace the size and the position.
platform::WindowAttributes window_attributes(const config::WindowConfig& config) {
  platform::WindowAttributes attributes;
  attributes.title = config.title;
  attributes.inner_size = {config.width, config.height};
  attributes.min_inner_size = min_size(config);
  attributes.max_inner_size = max_size(config);
  // A position needs both coordinates; one given alone is ignored, here and in
  // `placement_request`.
  if (config.x && config.y) attributes.position = platform::LogicalPosition{*config.x, *config.y};
  attributes.resizable = config.resizable;
  attributes.maximizable = config.maximizable;
  attributes.minimizable = config.minimizable;
  attributes.closable = config.closable;
  attributes.fullscreen = config.fullscreen;
  attributes.focus = config.focus;
  attributes.focusable = config.focusable;
  attributes.transparent = config.transparent;
  attributes.maximized = config.maximized;
  attributes.visible = config.visible;
  attributes.decorations = config.decorations;
  attributes.always_on_bottom = config.always_on_bottom;
  attributes.always_on_top = config.always_on_top;
  attributes.visible_on_all_workspaces = config.visible_on_all_workspaces;
  attributes.skip_taskbar = config.skip_taskbar;
  attributes.theme = config.theme;
  attributes.window_classname = config.window_classname;
  attributes.background_color = to_rgba(config.background_color);
  return attributes;
}

PlacementRequest placement_request(const config::WindowConfig& config) {
  PlacementRequest request;
  if (config.x && config.y) request.position = platform::LogicalPosition{*config.x, *config.y};
  request.inner_size = platform::LogicalSize{config.width, config.height};
  request.min_size = min_size(config);
  request.max_size = max_size(config);
  request.center = config.center;
  // Three outcomes: a margin is passed on, `true` becomes a margin of 0 x 0, and `false` leaves it
  // unset like an absent setting, so that `placed` does not shrink the window for it.
  if (config.prevent_overflow) {
    if (const auto* margin =
            std::get_if<config::PreventOverflowMargin>(&*config.prevent_overflow)) {
      request.overflow_margin = platform::PhysicalSize{margin->width, margin->height};
    } else if (std::get<bool>(*config.prevent_overflow)) {
      request.overflow_margin = platform::PhysicalSize{0, 0};
    }
  }
  return request;
}

}  // namespace

Result<PendingWebview> pending_webview_from_config(const config::WindowConfig& config) {
  PendingWebview pending;
  auto& attributes = pending.attributes;
  attributes.label = config.label;
  attributes.url = OMBREL_TRY(resolve_url(config.url));
  // A blank page is expressed as no URL at all; `prepare_webview` puts `about:blank` back when it
  // works out the window origin.
  if (attributes.url == "about:blank") attributes.url.reset();
  attributes.user_agent = config.user_agent;
  attributes.drag_drop_enabled = config.drag_drop_enabled;
  attributes.transparent = config.transparent;
  attributes.focus = config.focus;
  attributes.incognito = config.incognito;
  attributes.devtools = config.devtools.value_or(false);
  attributes.javascript_disabled = config.javascript_disabled;
  attributes.background_color = to_rgba(config.background_color);
  attributes.data_directory = config.data_directory;
  if (config.proxy_url) attributes.proxy_url = config.proxy_url->href;
  // The web view shares the label of the window it is made with, so one name is claimed in both
  // registries.
  pending.window_label = config.label;
  pending.use_https_scheme = config.use_https_scheme;
  pending.zoom_hotkeys_enabled = config.zoom_hotkeys_enabled;
  return pending;
}

// Completes `pending` in place and registers nothing. Call it once for each pending web view: it
// wraps the page-load and navigation handlers already there, so a second call would wrap them
// twice and tell the plugins twice.
Result<void> prepare_webview(const AppHandle& app, PendingWebview& pending) {
  auto& manager = app.manager();
  auto& attributes = pending.attributes;
  const std::string label = attributes.label;
  // An early answer that saves the work below. It claims nothing, so another creation may still
  // take the label; the insert in `register_and_build` decides.
  if (manager.webviews.registry.contains(label)) {
    return fail(format("a webview with label `{}` already exists", label));
  }

  const auto os = platform::current().os_name;
  std::vector<platform::InitScript> plugin_scripts;
  // The scripts are copied out so that the plugin store is unlocked again before the rest is put
  // together.
  manager.with_plugins([&](const PluginStore& store) {
    for (const auto& plugin : store.plugins()) {
      if (const auto& script = plugin->initialization_script()) {
        // The function wrapper keeps a plugin's top-level `var` and `const` names out of the
        // page's global scope, where two plugins could clash.
        plugin_scripts.push_back(
            {"(function () { " + script->source + " })();", script->main_frame_only});
      }
    }
  });

  std::vector<platform::InitScript> scripts;
  // The framework's scripts are listed ahead of those of plugins and of the web view itself. The
  // `true` keeps a script to the main frame; plugin scripts bring their own choice.
  scripts.push_back({std::string(scripts::source::bootstrap()), true});
  scripts.push_back({manager.webviews.transport_script, true});
  scripts.push_back({scripts::metadata_script(pending.window_label, label), true});
  scripts.push_back({scripts::init_bundle(app.config().app.security.freeze_prototype, os,
                                          pending.use_https_scheme),
                     true});
  for (auto& script : plugin_scripts) scripts.push_back(std::move(script));
  if (const auto& globals = manager.context().plugin_global_scripts) {
    for (auto text : *globals) scripts.push_back({std::string(text), true});
  }
  for (auto& script : pending.own_scripts) scripts.push_back(std::move(script));
  if (pending.zoom_hotkeys_enabled) scripts.push_back({scripts::zoom_script(os), true});
  // Replaces whatever `init_scripts` held, so extra scripts have to arrive through `own_scripts`.
  attributes.init_scripts = std::move(scripts);

  // Looks at the list as it grows, so the first handler of a name wins: the web view's own, then
  // the application's, then the framework's.
  auto has_scheme = [&](std::string_view name) {
    for (const auto& [scheme, _] : attributes.schemes) {
      if (scheme == name) return true;
    }
    return false;
  };
  // `all` returns a copy, so moving the names and handlers out of it leaves the registry intact
  // for the next web view.
  for (auto& [name, handler] : manager.webviews.schemes.all()) {
    if (!has_scheme(name)) attributes.schemes.emplace_back(std::move(name), std::move(handler));
  }

  // The framework's own schemes serve secure contexts, whoever handles them.
  const std::string origin = window_origin(attributes.url.value_or("about:blank"));
  for (auto& [name, handler] : webview_protocols(app, label, origin)) {
    // Takes its copy of the name before the next line may move it away.
    attributes.secure_schemes.push_back(name);
    if (!has_scheme(name)) attributes.schemes.emplace_back(std::move(name), std::move(handler));
  }
  attributes.ipc_bridge = manager.webviews.ipc_bridge;
  attributes.ipc_handler = webview_message_handler(app, label);

  if (attributes.data_directory) {
    std::error_code error;
    // A directory that already exists is no error here; `error` is set when one could not be made.
    std::filesystem::create_directories(*attributes.data_directory, error);
    if (error) return fail(error.message());
  }

  // Holds the label instead of the web view, which is not registered yet at this point and may be
  // gone when an event arrives. On a commit the document count goes up first, so plugins already
  // see the new document's number.
  attributes.page_load_handler = [app, label, previous = std::move(attributes.page_load_handler)](
                                     const std::string& url, platform::PageLoadEvent event) {
    const bool committed = event == platform::PageLoadEvent::Committed;
    if (committed) {
      if (auto webview = app.get_webview(label)) webview->begin_document();
      // The old page's channels are gone with it: nobody will fetch what it left parked.
      if (auto queue = app.state<ipc::ChannelDataIpcQueue>()) queue->release(label);
    }
    if (auto webview = app.get_webview(label)) {
      PageLoadPayload payload{url, event};
      app.manager().with_plugins([&](const PluginStore& store) {
        for (const auto& plugin : store.plugins()) plugin->on_page_load(*webview, payload);
      });
    }
    // The earlier handler hears of every event that gets this far except `Committed`.
    if (previous && !committed) previous(url, event);
  };
  // Has to follow the assignment above, since it wraps that handler: the failure page's own load
  // events are stopped before they reach the document count and the plugins.
  add_webview_recovery(app, label, attributes);
  attributes.navigation_handler =
      [app, label, previous = std::move(attributes.navigation_handler)](const std::string& url) {
        // The IPC scheme answers calls and shows no page: a page sent there would be left dead.
        if (url.starts_with("ipc:")) return false;
        // The earlier handler is asked before the plugins, and the first refusal settles it, so
        // later plugins may not hear of the navigation.
        if (previous && !previous(url)) return false;
        auto webview = app.get_webview(label);
        // Without a registered web view there is nothing to hand the plugins, so the navigation
        // goes ahead unasked.
        if (!webview) return true;
        return app.manager().with_plugins([&](const PluginStore& store) {
          for (const auto& plugin : store.plugins()) {
            if (!plugin->on_navigation(*webview, url)) return false;
          }
          return true;
        });
      };
  return {};
}

namespace {

// Default window icon, and the parent's native window when one is named.
Result<platform::WindowAttributes> native_window_attributes(const AppHandle& app,
                                                            const config::WindowConfig& config) {
  auto attributes = window_attributes(config);
  if (config.parent) {
    auto parent = app.get_window(*config.parent);
    if (!parent) return fail("window not found");
    // A registered parent whose native window is still queued has no id yet, and none is then
    // passed on.
    attributes.parent = parent->native();
  }
  if (!attributes.icon && app.manager().context().default_window_icon) {
    const auto& icon = *app.manager().context().default_window_icon;
    attributes.icon = platform::Icon{icon.rgba, icon.width, icon.height};
    attributes.icon_is_default = true;
  }
  return attributes;
}

// The attributes with the position and size that placement chose, on the main thread.
platform::WindowAttributes placed(platform::Toolkit& toolkit, platform::WindowAttributes attributes,
                                  const PlacementRequest& request) {
  // Monitors are queried only when placement is wanted. If `place_window` finds no monitor, the
  // configured size and position stay.
  if (request.center || request.overflow_margin) {
    if (auto placement = place_window(request, toolkit.monitors(), toolkit.primary_monitor())) {
      attributes.inner_size = placement->inner_size;
      // Overflow prevention without centring yields no position, so the configured one is kept and
      // just the size changes; centring overrides it.
      if (placement->position) attributes.position = placement->position;
    }
  }
  return attributes;
}

// Undoes the claims of `register_and_build` after a failed native creation, so the labels can be
// used again. `webview` is null for a window made alone.
void forget(const AppHandle& app, const Window& window, const Webview* webview) {
  app.manager().windows.registry.remove(window.label());
  if (webview) app.manager().webviews.registry.remove(webview->label());
}

// Claims the labels (each check and insert is one step, so two creations of one label cannot
// both succeed), then makes the native part: at once on the main thread, else queued.
Result<void> register_and_build(const AppHandle& app, const std::shared_ptr<Window>& window,
                                const std::shared_ptr<Webview>& webview,
                                std::function<Result<void>()> create_native) {
  auto& manager = app.manager();
  if (webview && !manager.webviews.registry.insert(webview)) {
    return fail(format("a webview with label `{}` already exists", webview->label()));
  }
  if (!manager.windows.registry.insert(window)) {
    // Gives back the label claimed just above, which would otherwise stay taken by a web view that
    // is never made.
    if (webview) manager.webviews.registry.remove(webview->label());
    return fail(format("a window with label `{}` already exists", window->label()));
  }

  // Failed emits are ignored: creation has succeeded whoever listens.
  auto announce = [app, window, webview] {
    (void)event::emit(app, std::string(event::kWindowCreated), {{"label", window->label()}});
    if (webview) {
      (void)event::emit(app, std::string(event::kWebviewCreated), {{"label", webview->label()}});
    }
  };

  if (app.on_main_thread()) {
    // Here the caller is still waiting, so a failure can be returned to it once the labels are
    // free.
    if (auto created = create_native(); !created) {
      forget(app, *window, webview.get());
      return created;
    }
    announce();
  } else {
    // The caller has its success before this runs, hence the log entry in place of a returned
    // error. The closure shares ownership of both objects and keeps them alive until then.
    app.toolkit().post([app, window, webview, announce, create_native = std::move(create_native)] {
      if (auto created = create_native(); !created) {
        log::get("ombrel::manager")->error(created.error().message);
        forget(app, *window, webview.get());
        return;
      }
      announce();
    });
  }
  // Off the main thread this does not wait for the posted task: a plugin may see a window without
  // a native id, and may be told of one whose native creation fails later.
  manager.with_plugins([&](const PluginStore& store) {
    for (const auto& plugin : store.plugins()) {
      plugin->window_created(*window);
      if (webview) plugin->webview_created(*webview);
    }
  });
  return {};
}

}  // namespace

Result<CreatedWindow> create_window_with_webview(const AppHandle& app,
                                                 const config::WindowConfig& config) {
  // The label is checked before anything it names is looked at (a data URL included).
  if (!is_valid_label(config.label)) return fail(std::string(kInvalidLabel));
  // Up to `register_and_build` nothing has been claimed, so each early return needs no undoing.
  auto attributes = OMBREL_TRY(native_window_attributes(app, config));
  auto pending = OMBREL_TRY(pending_webview_from_config(config));
  // Overrides a `data_directory` from the definition, and must come before `prepare_webview`,
  // which creates the directory.
  if (config.data_store_identifier) {
    auto root = OMBREL_TRY(data_stores::root(app.config().identifier));
    pending.attributes.data_directory = data_stores::directory(root, *config.data_store_identifier);
  }
  OMBREL_TRY(prepare_webview(app, pending));

  auto window = std::make_shared<Window>(config.label, true);
  auto webview = std::make_shared<Webview>(pending.attributes.label, config.label, app.toolkit());
  const auto request = placement_request(config);

  // `std::function` needs a copyable closure, so `pending` sits behind a shared pointer: copies
  // share it, and the const call operator can still move the attributes out. That move makes the
  // closure good for one run.
  auto create_native =
      [app, window, webview, attributes, request,
       pending = std::make_shared<PendingWebview>(std::move(pending))]() -> Result<void> {
    auto& toolkit = app.toolkit();
    auto native_window = toolkit.create_window(placed(toolkit, attributes, request));
    if (!native_window) return fail("failed to create window");
    window->set_native(*native_window);
    // A missing version is just a warning; the result of `create_webview` decides.
    if (!toolkit.webview_version()) {
      log::get("ombrel::manager")
          ->warn("WebKit webview runtime not found, attempting to create webview anyway.");
    }
    auto native_webview = toolkit.create_webview(*native_window, std::move(pending->attributes));
    if (!native_webview) {
      // The native window already exists at this point and would stay open without its web view;
      // `register_and_build` then removes both registrations.
      toolkit.release_window(*native_window);
      return fail(format("failed to create webview: {}", native_webview.error().message));
    }
    webview->set_native(*native_webview);
    return {};
  };
  OMBREL_TRY(register_and_build(app, window, webview, std::move(create_native)));
  return CreatedWindow{window, webview};
}

Result<std::shared_ptr<Window>> create_window(const AppHandle& app,
                                              const config::WindowConfig& config) {
  if (!is_valid_label(config.label)) return fail(std::string(kInvalidLabel));
  auto attributes = OMBREL_TRY(native_window_attributes(app, config));
  auto window = std::make_shared<Window>(config.label);
  const auto request = placement_request(config);
  // The monitors are read when this runs, not when the request is built, so placement goes by the
  // screens present at creation.
  auto create_native = [app, window, attributes, request]() -> Result<void> {
    auto& toolkit = app.toolkit();
    auto native_window = toolkit.create_window(placed(toolkit, attributes, request));
    if (!native_window) return fail("failed to create window");
    window->set_native(*native_window);
    return {};
  };
  // The null web view means that one label is claimed, and that neither the web-view event nor the
  // plugins' `webview_created` follows.
  OMBREL_TRY(register_and_build(app, window, nullptr, std::move(create_native)));
  return window;
}

}  // namespace ombrel

/*
 * Assembles the application and answers the toolkit's callbacks while it runs. `AppBuilder`
 * collects plugins and the setup hook; `build` joins them with the context into the manager, the
 * handle and the `App`, and initializes the plugins. `run` then gives control to the toolkit,
 * which reports back through the `on_` methods. Most of these pass through `dispatch`, which tells
 * the plugins first and the run callback last.
 */
#include "ombrel/app/app.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "ombrel/app/bring_forward.h"
#include "ombrel/app/core_plugins.h"
#include "ombrel/base/fatal.h"
#include "ombrel/base/format.h"
#include "ombrel/base/log.h"
#include "ombrel/event/emit.h"
#include "ombrel/ipc/channel.h"
#include "ombrel/manager/window_creation.h"
#include "ombrel/manager/webview_release.h"
#include "ombrel/menu/default_menu.h"
#include "ombrel/menu/native_menu.h"
#include "ombrel/menu/predefined_actions.h"
#include "ombrel/process/restart.h"
#include "ombrel/web/z85.h"

namespace ombrel {

Result<AppBuilder> AppBuilder::create() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // `getrandom` may deliver less than asked or be interrupted by a signal. After 10 of 16 bytes,
  // the next round asks for 6 at offset 10.
  while (filled < bytes.size()) {
    auto got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(format("unable to generate random bytes from the operating system: {}",
                         std::strerror(errno)));
    }
    filled += static_cast<std::size_t>(got);
  }
  AppBuilder builder;
  // Z85 turns 4 bytes into 5 characters and takes only lengths divisible by 4. The 16 bytes meet
  // that and give 20 characters, so the result is dereferenced without a test.
  builder.m_invoke_key = *web::z85_encode(bytes);
  builder.m_setup = [](App&) -> Result<void> { return {}; };
  return builder;
}

AppBuilder& AppBuilder::plugin(std::shared_ptr<Plugin> plugin) {
  m_plugins.add(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  m_setup = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::single_instance(bool single) {
  m_single_instance = single;
  return *this;
}

// Uses the builder up: its plugins and setup hook are moved out, so one builder serves one build.
Result<std::unique_ptr<App>> AppBuilder::build(config::Context context,
                                               std::unique_ptr<platform::Toolkit> toolkit,
                                               Env env) {
  // Made while `context` is still whole; it is moved into the manager below.
  auto menu =
      menu::default_menu(context.package_info.name, context.package_info.version.to_string(),
                         platform::current());
  // Taken out in a statement of its own, so that nothing depends on which argument of the call
  // below is consumed first.
  auto acl = std::move(context.acl);
  auto manager = std::make_shared<AppManager>(std::move(context), *toolkit, std::move(m_plugins),
                                              m_invoke_key, std::move(acl));
  AppHandle handle(manager);
  // Moving the pointer does not move the toolkit itself, so the reference given to the manager
  // above stays good.
  std::unique_ptr<App> app(
      new App(std::move(toolkit), handle, std::move(m_setup), m_single_instance));

  handle.toolkit().set_application_name(manager->package_info().name);
  handle.toolkit().set_application_menu(
      menu::for_platform(menu, manager->package_info().name, platform::current()));

  for (auto& plugin : core_plugins(menu)) OMBREL_TRY(handle.plugin(std::move(plugin)));
  // `on_exit` fetches this `Env` again by its type when it restarts the program.
  handle.manage(std::make_shared<Env>(std::move(env)));
  handle.manage(std::make_shared<Scopes>());
  handle.manage(std::make_shared<ipc::ChannelDataIpcQueue>());
  OMBREL_TRY(handle.plugin(channel_plugin()));

  OMBREL_TRY(manager->with_plugins([&](PluginStore& store) -> Result<void> {
    // A copy: a plugin's setup may register further plugins.
    auto plugins = store.plugins();
    // The first plugin that fails ends the build: those after it are not initialized and the
    // caller gets no `App`.
    for (const auto& plugin : plugins) {
      auto settings = manager->config().plugin_settings(plugin->name());
      if (auto initialized = plugin->initialize(handle, settings); !initialized) {
        return fail(format("failed to initialize plugin `{}`: {}", plugin->name(),
                           initialized.error().message));
      }
    }
    return {};
  }));
  return app;
}

App::App(std::unique_ptr<platform::Toolkit> toolkit, AppHandle handle, SetupHook setup,
         bool single_instance)
    : m_toolkit(std::move(toolkit)),
      m_handle(std::move(handle)),
      m_setup(std::move(setup)),
      m_single_instance(single_instance) {}

App::~App() = default;

int App::run(RunCallback callback) {
  if (m_single_instance) {
    auto role = m_toolkit->claim_instance(m_handle.config().identifier);
    // A second instance leaves here, before the toolkit's loop, so its setup hook and callback
    // never run.
    if (role && *role == platform::InstanceRole::Secondary) return 0;
    // A program that cannot tell is better running twice than not at all.
    if (!role) {
      log::get("ombrel::app")
          ->warn("running without a single-instance claim: {}", role.error().message);
    }
  }
  m_callback = std::move(callback);
  return m_toolkit->run(*this);
}

Result<void> App::setup() {
  // Set before the steps that can fail, so `on_ready` does not repeat a setup that was already
  // tried.
  m_ran_setup = true;
  for (const auto& window : m_handle.config().app.windows) {
    if (!window.create) continue;
    OMBREL_TRY(create_window_with_webview(m_handle, window));
  }
  m_handle.manager().context().assets.setup();
  // Emptying the member lets the hook run once at most and frees what it captured when this block
  // ends. The configured windows exist by now, so the hook can use them.
  if (auto hook = std::exchange(m_setup, nullptr)) {
    if (auto result = hook(*this); !result) {
      return fail(format("error encountered during setup hook: {}", result.error().message));
    }
  }
  return {};
}

void App::dispatch(const RunEvent& event) {
  m_handle.manager().with_plugins([&](const PluginStore& store) {
    for (const auto& plugin : store.plugins()) plugin->on_event(m_handle, event);
  });
  if (m_callback) m_callback(m_handle, event);
}

std::optional<std::string> App::window_label(platform::WindowId id) const {
  for (const auto& window : m_handle.manager().windows.registry.all()) {
    if (window->native() == id) return window->label();
  }
  return std::nullopt;
}

void App::on_ready() {
  if (!m_ran_setup) {
    if (auto result = setup(); !result) {
      fatal(format("Failed to setup app: {}", result.error().message));
    }
  }
  dispatch(run_event::Ready{});
}

void App::on_window_event(platform::WindowId id, const platform::WindowEvent& event,
                          bool* prevent_close) {
  // The label is a copy and outlives the window's removal below. Events for a window no longer in
  // the registry are dropped.
  auto label = window_label(id);
  if (!label) return;
  auto& manager = m_handle.manager();
  // What pages held for a destroyed window goes with it, after the event was seen.
  std::vector<std::shared_ptr<Window>> gone_windows;
  // These lists keep the removed objects alive until the event has gone round, though handlers no
  // longer find them in the registry.
  std::vector<std::shared_ptr<Webview>> gone_webviews;
  if (event.kind == platform::WindowEvent::Kind::Destroyed) {
    gone_windows.push_back(manager.windows.registry.remove(*label));
    for (const auto& webview : manager.webviews.registry.all()) {
      if (webview->window_label() == *label) {
        gone_webviews.push_back(manager.webviews.registry.remove(webview->label()));
      }
    }
  }
  // Handlers get the event as const and answer through the shared flag, which exists only if the
  // toolkit takes an answer.
  run_event::WindowEvent window_event{*label, event, nullptr};
  if (prevent_close) window_event.prevent_close = std::make_shared<bool>(false);
  // A page that listens for the close request decides itself whether the window closes.
  if (event.kind == platform::WindowEvent::Kind::CloseRequested && window_event.prevent_close &&
      event::page_handles_close(m_handle, *label)) {
    *window_event.prevent_close = true;
  }
  (void)event::forward_window_event(m_handle, *label, event);
  dispatch(window_event);
  // Read after the dispatch, so a plugin or the callback can still overturn the true set for a
  // listening page.
  if (prevent_close && window_event.prevent_close) *prevent_close = *window_event.prevent_close;
  for (const auto& window : gone_windows) {
    if (window) window->resources().clear();
  }
  for (const auto& webview : gone_webviews) {
    if (webview) release_webview(m_handle, *webview);
  }
}

void App::on_menu_event(const std::string& item_id) { dispatch(run_event::MenuEvent{item_id}); }

bool App::on_predefined_item(std::optional<platform::WindowId> window,
                             platform::PredefinedItem item) {
  return menu::perform_predefined(*m_toolkit, window, item);
}

bool App::on_exit_requested(std::optional<int> code) {
  run_event::ExitRequested event{code};
  dispatch(event);
  return *event.prevented;
}

void App::on_exit() {
  dispatch(run_event::Exit{});
  // Follows the Exit event, so its receivers run before the cleanup.
  m_handle.cleanup_before_exit();
  // A launch from now on starts a new program rather than hand itself to this ending one; a
  // relaunch takes the claim over, so that no third launch slips in between.
  if (!m_handle.manager().restart_on_exit) {
    m_toolkit->release_instance();
  } else {
    m_toolkit->hand_over_instance();
    // The relaunch may wait for the new program: this one's windows must not stand frozen.
    m_toolkit->set_application_visible(false);
    // Must stay last: a relauncher may replace this process by re-execution, as the updater's
    // watch mode does.
    process::restart(*m_handle.state<Env>(), m_handle.manager().relauncher());
  }
}

void App::on_activated() {
  // Visibility is read before the window comes forward, so the event tells how things stood at
  // activation.
  dispatch(run_event::Reopen{has_visible_windows(m_handle)});
  bring_main_window_forward(m_handle);
}

}  // namespace ombrel

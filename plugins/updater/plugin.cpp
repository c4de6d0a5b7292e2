#include "plugins/updater/plugin.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "ombrel/base/fatal.h"
#include "ombrel/manager/window.h"
#include "ombrel/path/resolver.h"
#include "plugins/updater/commands.h"
#include "plugins/updater/first_start_watch.h"
#include "plugins/updater/watch_mode.h"

namespace ombrel::updater {
namespace {

// Where this program, started as a new version, tells the installing program how its first
// start goes; set up with the plugin.
struct FirstStartChannel {
  std::atomic<std::shared_ptr<FirstStartReport>> report;
};

}  // namespace

Result<void> UpdaterPluginBuilder::header(std::string_view name, std::string_view value) {
  return m_headers.insert(name, value);
}
UpdaterPluginBuilder& UpdaterPluginBuilder::headers(HeaderMap headers) {
  m_headers = std::move(headers);
  return *this;
}
UpdaterPluginBuilder& UpdaterPluginBuilder::installer_args(std::vector<std::string> args) {
  m_installer_args = std::move(args);
  return *this;
}
UpdaterPluginBuilder& UpdaterPluginBuilder::pubkey(std::string pubkey) {
  m_pubkey = std::move(pubkey);
  return *this;
}
UpdaterPluginBuilder& UpdaterPluginBuilder::target(std::string target) {
  m_target = std::move(target);
  return *this;
}
UpdaterPluginBuilder& UpdaterPluginBuilder::default_version_comparator(
    VersionComparator comparator) {
  m_version_comparator = std::move(comparator);
  return *this;
}

ombrel::Result<std::shared_ptr<Plugin>> UpdaterPluginBuilder::build() const {
  PluginBuilder plugin{std::string(kPluginName)};
  auto channel = std::make_shared<FirstStartChannel>();
  plugin.setup([builder = *this, channel](const AppHandle& app,
                                          const Json& section) -> ombrel::Result<void> {
    auto config = OMBREL_TRY(parse_config(section));
    if (builder.m_pubkey) config.pubkey = *builder.m_pubkey;
    if (config.windows) {
      auto& args = config.windows->installer_args;
      args.insert(args.end(), builder.m_installer_args.begin(), builder.m_installer_args.end());
    }
    auto state = std::make_shared<UpdaterState>(UpdaterState{
        std::move(config), builder.m_headers, builder.m_target, builder.m_version_comparator,
        take_retry_later()});
    app.manage(std::move(state));
    channel->report = std::make_shared<FirstStartReport>(take_report_channel());
    return {};
  });
  plugin.on_page_load([channel](const Webview& webview, const PageLoadPayload& payload) {
    if (webview.label() != "main") return;
    if (auto report = channel->report.load()) report->on_main_page_load(payload.url, payload.event);
  });
  plugin.invoke_handler(commands().handler());
  return plugin.try_build();
}

UpdaterBuilder updater_builder(const AppHandle& app) {
  auto state = app.state<UpdaterState>();
  if (!state) ombrel::fatal("the updater plugin is not set up: UpdaterState is not managed");
  const auto& package = app.manager().package_info();
  UpdaterBuilder builder(state->config, package.name, package.version);
  builder.headers(state->default_headers);
  if (state->target) builder.target(*state->target);
  if (auto env = app.state<Env>()) builder.relaunch_args(env->args);
  if (state->version_comparator) builder.version_comparator(state->version_comparator);
  // A package keeps the one it installed last in the program's cache folder, to roll back to.
  if (auto cache = path::PathResolver(app.config().identifier)
                       .directory(path::BaseDirectory::AppCache)) {
    builder.package_folder(std::filesystem::path(*cache) / "update-package");
  }
  builder.on_before_exit([app] { app.cleanup_before_exit(); });
  // The restart into an installed bundle watches its first start, and rolls back if it fails.
  const std::chrono::milliseconds bound =
      state->config.first_start_timeout
          ? std::chrono::milliseconds(std::min<std::uint64_t>(*state->config.first_start_timeout,
                                                              24ull * 3600 * 1000))
          : std::chrono::milliseconds(kFirstStartBound);
  builder.on_installed([app, bound](const Update& update) {
    app.manager().set_relauncher(relauncher_in_watch_mode(
        {update.extract_path, update.current_version, update.version, update.package_folder},
        bound));
  });
  builder.run_on_main_thread([app](std::function<void()> task) {
    app.run_on_main_thread(std::move(task));
    return true;
  });
  return builder;
}

Result<Updater> updater(const AppHandle& app) { return updater_builder(app).build(); }

}  // namespace ombrel::updater

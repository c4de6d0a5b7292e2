// The update plugin ("updater"): its builder, its managed state and the way the rest of the
// program makes an `Updater` from an application handle. `UpdaterPluginBuilder::build` runs on the
// main thread during assembly; the plugin's setup (at initialisation) reads the "updater" section
// and stores `UpdaterState`, failing with the configuration reader's text. `updater_builder` and
// `updater` may be called from any thread once the plugin is set up; before that they stop the
// program.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/app/app_handle.h"
#include "ombrel/plugin/plugin.h"
#include "plugins/updater/updater.h"

namespace ombrel::updater {

inline constexpr std::string_view kPluginName = "updater";

// What the plugin keeps for every later `updater_builder` call.
struct UpdaterState {
  Config config;
  HeaderMap default_headers;
  std::optional<std::string> target;
  VersionComparator version_comparator;
  // A version put back after a start that could not reach the service: not installed again in
  // this run (first_start_watch.h).
  std::optional<std::string> retry_later;
};

class UpdaterPluginBuilder {
 public:
  UpdaterPluginBuilder() = default;

  // Fails with `HttpBuild` for an invalid name or value.
  [[nodiscard]] Result<void> header(std::string_view name, std::string_view value);
  UpdaterPluginBuilder& headers(HeaderMap headers);
  UpdaterPluginBuilder& installer_args(std::vector<std::string> args);
  // Replaces the configuration's `pubkey`.
  UpdaterPluginBuilder& pubkey(std::string pubkey);
  UpdaterPluginBuilder& target(std::string target);
  UpdaterPluginBuilder& default_version_comparator(VersionComparator comparator);

  [[nodiscard]] ombrel::Result<std::shared_ptr<Plugin>> build() const;

 private:
  HeaderMap m_headers;
  std::vector<std::string> m_installer_args;
  std::optional<std::string> m_pubkey;
  std::optional<std::string> m_target;
  VersionComparator m_version_comparator;
};

// A builder filled from the plugin's state, the package information, the recorded start-up
// arguments and the application's hooks.
UpdaterBuilder updater_builder(const AppHandle& app);
[[nodiscard]] Result<Updater> updater(const AppHandle& app);

}  // namespace ombrel::updater

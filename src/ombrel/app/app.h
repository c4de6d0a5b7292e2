// Application assembly and its life: the `AppBuilder` collects plugins and the setup hook and draws
// the invoke key; `build` makes the `AppManager`, installs the default menu and registers the
// core plugins; `App::run` hands the main thread to the toolkit's loop and turns what the toolkit
// reports into run events for the plugins and the run callback. Main thread only. Build errors
// are `Result`s; setup errors end the process ("Failed to setup app: {}").
//
// A single-instance application claims its identifier before its loop starts: a later launch
// brings the running one's main window forward and returns 0 from `run` without a window.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "ombrel/app/app_handle.h"
#include "ombrel/app/run_event.h"
#include "ombrel/config/config.h"
#include "ombrel/platform/toolkit.h"

namespace ombrel {

class App;
using SetupHook = std::function<Result<void>(App&)>;
using RunCallback = std::function<void(const AppHandle&, const RunEvent&)>;

class AppBuilder {
 public:
  // Draws the invoke key; fails with "unable to generate random bytes from the operating
  // system: {}".
  [[nodiscard]] static Result<AppBuilder> create();

  // Appends a plugin; one of the same name is removed first.
  AppBuilder& plugin(std::shared_ptr<Plugin> plugin);
  AppBuilder& setup(SetupHook hook);
  // One instance per user session under the configuration's identifier; off by default.
  AppBuilder& single_instance(bool single);
  const std::string& invoke_key() const { return m_invoke_key; }

  [[nodiscard]] Result<std::unique_ptr<App>> build(config::Context context,
                                                   std::unique_ptr<platform::Toolkit> toolkit,
                                                   Env env = {});

 private:
  AppBuilder() = default;

  std::string m_invoke_key;
  PluginStore m_plugins;
  SetupHook m_setup;
  bool m_single_instance = false;
};

class App final : public platform::RunHandler {
 public:
  ~App() override;

  const AppHandle& handle() const { return m_handle; }
  // Enters the toolkit's loop; returns the exit status when it ends, or 0 at once when another
  // instance holds the application's identifier (that one was asked to come forward).
  int run(RunCallback callback);

 private:
  friend class AppBuilder;
  App(std::unique_ptr<platform::Toolkit> toolkit, AppHandle handle, SetupHook setup,
      bool single_instance);

  Result<void> setup();
  void dispatch(const RunEvent& event);
  std::optional<std::string> window_label(platform::WindowId id) const;

  // platform::RunHandler
  void on_ready() override;
  void on_window_event(platform::WindowId window, const platform::WindowEvent& event,
                       bool* prevent_close) override;
  void on_menu_event(const std::string& item_id) override;
  bool on_predefined_item(std::optional<platform::WindowId> window,
                          platform::PredefinedItem item) override;
  bool on_exit_requested(std::optional<int> code) override;
  void on_exit() override;
  void on_activated() override;

  std::unique_ptr<platform::Toolkit> m_toolkit;
  AppHandle m_handle;
  SetupHook m_setup;
  RunCallback m_callback;
  bool m_ran_setup = false;
  bool m_single_instance = false;
};

}  // namespace ombrel

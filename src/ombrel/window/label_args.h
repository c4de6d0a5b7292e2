// The arguments the window and webview commands share: the label of the window or web view they
// act on (the caller's own when absent), and with it one value; the options of a new window.
#pragma once

#include <optional>
#include <string>

#include "ombrel/config/window_config.h"
#include "ombrel/ipc/command_args.h"

namespace ombrel::window {

struct LabelArgs {
  std::optional<std::string> label;
  static constexpr auto fields() { return ipc::args(ipc::arg("label", &LabelArgs::label)); }
};

template <class T>
struct ValueArgs {
  std::optional<std::string> label;
  T value{};
  static constexpr auto fields() {
    return ipc::args(ipc::arg("label", &ValueArgs::label), ipc::arg("value", &ValueArgs::value));
  }
};

// `window|create` and `webview|create_webview_window`.
struct CreateWindowArgs {
  config::WindowConfig options;
  static constexpr auto fields() {
    return ipc::args(ipc::arg("options", &CreateWindowArgs::options));
  }
};

}  // namespace ombrel::window

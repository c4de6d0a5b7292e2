// The update plugin's settings, read from the "updater" section of the plugin configuration:
// the dangerous relaxations, the endpoints, the update-signing public key, the bound on a new
// version's first start and the carried Windows installer settings. Reading is pure; any thread. A section that does not fit fails
// with the reader's text (for example "missing field `pubkey`"); an endpoint that is not https
// without the insecure-transport option fails `validate_endpoints`.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ombrel/base/result.h"
#include "ombrel/web/url.h"
#include "plugins/updater/error.h"

namespace ombrel::updater {

enum class WindowsUpdateInstallMode { BasicUi, Quiet, Passive };

struct WindowsConfig {
  WindowsUpdateInstallMode install_mode = WindowsUpdateInstallMode::Passive;
  std::vector<std::string> installer_args;
  bool operator==(const WindowsConfig&) const = default;
};

struct Config {
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  std::vector<web::Url> endpoints;
  std::string pubkey;
  std::optional<WindowsConfig> windows;
  // How long a new version's first start may take to show its page, in milliseconds
  // (first_start_watch.h); the built-in bound when absent. The e2e programs shorten it.
  std::optional<std::uint64_t> first_start_timeout;
  bool operator==(const Config&) const = default;
};

// Reads the section (JSON null when the configuration has none), then validates the endpoints.
[[nodiscard]] ombrel::Result<Config> parse_config(const nlohmann::json& section);

// Unless insecure transport is allowed, every endpoint must use https.
[[nodiscard]] Result<void> validate_endpoints(const Config& config);

}  // namespace ombrel::updater

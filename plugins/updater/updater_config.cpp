/*
 * Turns the updater's JSON section into a checked `Config` by way of field tables, one for the
 * section and one for its Windows part. `parse_config` reads all fields before it checks the
 * endpoints, because that check needs both the list and the insecure-transport flag, in whatever
 * order the JSON gives them. The Windows part and its install mode are read by the `decode`
 * overloads.
 */
#include "plugins/updater/updater_config.h"

#include <array>
#include <utility>

#include "ombrel/base/json_read.h"
#include "ombrel/web/url_json.h"

namespace ombrel::updater {

using json::FieldTable;
using json::Json;

namespace {

constexpr std::array<std::pair<std::string_view, WindowsUpdateInstallMode>, 3> kInstallModes{{
    {"basicUi", WindowsUpdateInstallMode::BasicUi},
    {"quiet", WindowsUpdateInstallMode::Quiet},
    {"passive", WindowsUpdateInstallMode::Passive},
}};

// The Windows section as written, where null stands for an absent member.
struct WindowsFields {
  std::optional<WindowsUpdateInstallMode> install_mode;
  std::optional<std::vector<std::string>> installer_args;
};

}  // namespace

// Found by argument-dependent lookup from the generic readers.
static ombrel::Result<void> decode(const Json& value, WindowsUpdateInstallMode& out) {
  return json::decode_variant(value, out, kInstallModes);
}

static ombrel::Result<void> decode(const Json& value, WindowsConfig& out) {
  static const auto table =
      FieldTable<WindowsFields>("WindowsConfig")
          .field("installMode", &WindowsFields::install_mode, {"install-mode"})
          .field("installerArgs", &WindowsFields::installer_args, {"installer-args"});
  WindowsFields fields;
  OMBREL_TRY(table.read(value, fields));
  // Reached only after a successful read, so a failed one leaves `out` as it was. The fresh value
  // drops what `out` held before, so an absent member gets its default: a section with only
  // `installerArgs` yields those arguments and `Passive`.
  out = WindowsConfig{};
  if (fields.install_mode) out.install_mode = *fields.install_mode;
  if (fields.installer_args) out.installer_args = std::move(*fields.installer_args);
  return {};
}

ombrel::Result<Config> parse_config(const Json& section) {
  static const auto table =
      FieldTable<Config>("Config")
          .field("dangerousInsecureTransportProtocol",
                 &Config::dangerous_insecure_transport_protocol,
                 {"dangerous-insecure-transport-protocol"})
          .field("dangerousAcceptInvalidCerts", &Config::dangerous_accept_invalid_certs,
                 {"dangerous-accept-invalid-certs"})
          .field("dangerousAcceptInvalidHostnames", &Config::dangerous_accept_invalid_hostnames,
                 {"dangerous-accept-invalid-hostnames"})
          .field("endpoints", &Config::endpoints)
          .required("pubkey", &Config::pubkey)
          .field("windows", &Config::windows)
          .field("firstStartTimeout", &Config::first_start_timeout);
  Config config;
  OMBREL_TRY(table.read(section, config));
  OMBREL_TRY(validate_endpoints(config));
  return config;
}

Result<void> validate_endpoints(const Config& config) {
  if (config.dangerous_insecure_transport_protocol) return {};
  // One endpoint with another scheme rejects the whole list, even if the rest use https. An empty
  // list passes here; `UpdaterBuilder::build` has `NoEndpoints` for that.
  for (const auto& endpoint : config.endpoints) {
    if (endpoint.scheme() != "https") return fail(ErrorKind::InsecureTransportProtocol);
  }
  return {};
}

}  // namespace ombrel::updater

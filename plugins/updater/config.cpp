#include "plugins/updater/config.h"

#include "ombrel/base/format.h"

namespace ombrel::updater {
namespace {

using nlohmann::json;

std::string type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case json::value_t::string:
      return format("string \"{}\"", value.get<std::string>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "number";
  }
}

ombrel::Error invalid_type(const json& value, std::string_view expected) {
  return ombrel::Error{format("invalid type: {}, expected {}", type_name(value), expected)};
}

// The value of a key written in camelCase or kebab-case; a section holding both is ambiguous.
ombrel::Result<const json*> find(const json& object, std::string_view camel,
                                 std::string_view kebab = {}) {
  const json* found = nullptr;
  if (auto it = object.find(camel); it != object.end()) found = &*it;
  if (!kebab.empty()) {
    if (auto it = object.find(kebab); it != object.end()) {
      if (found) return ombrel::fail(format("duplicate field `{}`", camel));
      found = &*it;
    }
  }
  return found;
}

ombrel::Result<void> read_bool(const json& object, std::string_view camel, std::string_view kebab,
                               bool& out) {
  auto value = OMBREL_TRY(find(object, camel, kebab));
  if (!value) return {};
  if (!value->is_boolean()) return tl::unexpected(invalid_type(*value, "a boolean"));
  out = value->get<bool>();
  return {};
}

ombrel::Result<std::vector<std::string>> read_strings(const json& value) {
  if (!value.is_array()) return tl::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return tl::unexpected(invalid_type(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

ombrel::Result<WindowsConfig> read_windows(const json& value) {
  if (!value.is_object()) return tl::unexpected(invalid_type(value, "struct WindowsConfig"));
  WindowsConfig windows;
  if (auto mode = OMBREL_TRY(find(value, "installMode", "install-mode"));
      mode && !mode->is_null()) {
    if (!mode->is_string()) return tl::unexpected(invalid_type(*mode, "a string"));
    auto text = mode->get<std::string>();
    if (text == "basicUi") {
      windows.install_mode = WindowsUpdateInstallMode::BasicUi;
    } else if (text == "quiet") {
      windows.install_mode = WindowsUpdateInstallMode::Quiet;
    } else if (text == "passive") {
      windows.install_mode = WindowsUpdateInstallMode::Passive;
    } else {
      return ombrel::fail(
          format("unknown variant `{}`, expected one of `basicUi`, `quiet`, `passive`", text));
    }
  }
  if (auto args = OMBREL_TRY(find(value, "installerArgs", "installer-args"));
      args && !args->is_null()) {
    windows.installer_args = OMBREL_TRY(read_strings(*args));
  }
  return windows;
}

}  // namespace

ombrel::Result<Config> parse_config(const json& section) {
  if (!section.is_object()) return tl::unexpected(invalid_type(section, "struct Config"));
  Config config;
  if (auto read = read_bool(section, "dangerousInsecureTransportProtocol",
                            "dangerous-insecure-transport-protocol",
                            config.dangerous_insecure_transport_protocol);
      !read)
    return tl::unexpected(read.error());
  if (auto read =
          read_bool(section, "dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs",
                    config.dangerous_accept_invalid_certs);
      !read)
    return tl::unexpected(read.error());
  if (auto read = read_bool(section, "dangerousAcceptInvalidHostnames",
                            "dangerous-accept-invalid-hostnames",
                            config.dangerous_accept_invalid_hostnames);
      !read)
    return tl::unexpected(read.error());
  if (auto endpoints = OMBREL_TRY(find(section, "endpoints")); endpoints) {
    for (const auto& text : OMBREL_TRY(read_strings(*endpoints))) {
      auto url = web::Url::parse(text);
      if (!url) return ombrel::fail(format("invalid value: {}", url.error().message));
      config.endpoints.push_back(std::move(*url));
    }
  }
  auto pubkey = OMBREL_TRY(find(section, "pubkey"));
  if (!pubkey) return ombrel::fail("missing field `pubkey`");
  if (!pubkey->is_string()) return tl::unexpected(invalid_type(*pubkey, "a string"));
  config.pubkey = pubkey->get<std::string>();
  if (auto windows = OMBREL_TRY(find(section, "windows")); windows && !windows->is_null()) {
    config.windows = OMBREL_TRY(read_windows(*windows));
  }
  if (auto valid = validate_endpoints(config); !valid) return tl::unexpected(valid.error());
  return config;
}

// Stops at the first endpoint that is not https. An empty list passes, so having endpoints at all
// is not checked here.
Result<void> validate_endpoints(const Config& config) {
  if (config.dangerous_insecure_transport_protocol) return {};
  for (const auto& endpoint : config.endpoints) {
    if (endpoint.scheme() != "https") return fail(ErrorKind::InsecureTransportProtocol);
  }
  return {};
}

}  // namespace ombrel::updater

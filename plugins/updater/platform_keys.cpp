#include "plugins/updater/platform_keys.h"

#include "ombrel/app/bundle_type.h"

namespace ombrel::updater {

PlatformNames platform_names(const platform::PlatformValues& column) {
  return PlatformNames{column.update_target, column.arch, to_string(current_bundle_type())};
}

PlatformNames current_platform() { return platform_names(platform::current()); }

std::optional<std::string_view> installer_kind(std::string_view bundle_type) {
  for (std::string_view kind : {"deb", "rpm", "appimage", "msi", "nsis", "app"}) {
    if (bundle_type == kind) return kind;
  }
  return std::nullopt;
}

std::string platform_key(std::string_view os, std::string_view arch,
                         std::optional<std::string_view> installer) {
  std::string key;
  key.append(os).append("-").append(arch);
  if (installer) key.append("-").append(*installer);
  return key;
}

std::vector<std::string> candidate_keys(std::string_view os, std::string_view arch,
                                        std::string_view bundle_type) {
  std::vector<std::string> keys;
  if (auto kind = installer_kind(bundle_type)) keys.push_back(platform_key(os, arch, kind));
  keys.push_back(platform_key(os, arch));
  return keys;
}

}  // namespace ombrel::updater

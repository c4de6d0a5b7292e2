#include "plugins/updater/platform.h"

namespace ombrel::updater {
namespace {

// A packaging step may rewrite the last three characters in the binary; reading it through a
// volatile pointer keeps the compiler from folding the built-in value.
extern "C" __attribute__((used)) const char ombrel_updater_bundle_type_marker[] =
    "__OMBREL_BUNDLE_TYPE_VARUNK";
static_assert(sizeof(ombrel_updater_bundle_type_marker) == 28);

std::string_view compiled_marker() {
  static char copy[sizeof(ombrel_updater_bundle_type_marker)];
  const volatile char* source = ombrel_updater_bundle_type_marker;
  for (std::size_t i = 0; i < sizeof(copy); ++i) copy[i] = source[i];
  return std::string_view(copy, sizeof(copy) - 1);
}

}  // namespace

PlatformNames platform_names(const platform::PlatformValues& column) {
  return PlatformNames{column.update_target, column.arch,
                       bundle_type_from_marker(compiled_marker())};
}

PlatformNames current_platform() { return platform_names(platform::current()); }

std::string_view bundle_type_from_marker(std::string_view marker) {
  if (marker.size() != 27) return "app";
  std::string_view tail = marker.substr(24);
  if (tail == "DEB") return "deb";
  if (tail == "RPM") return "rpm";
  if (tail == "APP") return "appimage";
  if (tail == "MSI") return "msi";
  if (tail == "NSS") return "nsis";
  return "app";
}

std::optional<std::string_view> installer_kind(std::string_view bundle_type) {
  for (std::string_view kind : {"deb", "rpm", "appimage", "msi", "nsis", "app"}) {
    // Returns the literal, not the argument, so the view outlives the caller's string.
    if (bundle_type == kind) return kind;
  }
  return std::nullopt;
}

// "linux", "x86_64" and "deb" give "linux-x86_64-deb".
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
  // An unrecognised bundle type adds nothing, leaving one key.
  if (auto kind = installer_kind(bundle_type)) keys.push_back(platform_key(os, arch, kind));
  keys.push_back(platform_key(os, arch));
  return keys;
}

}  // namespace ombrel::updater

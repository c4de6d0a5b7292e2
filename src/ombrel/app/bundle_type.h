// The kind of package the running program was delivered in. The binary carries a marker of 27
// characters ending in "UNK"; a packaging step overwrites its last three characters in place
// with "DEB", "RPM", "APP", "MSI" or "NSS" (docs/operations.md). Anything else, the untouched
// marker included, means a plain application ("app"). Pure functions; any thread.
#pragma once

#include <string_view>

namespace ombrel {

enum class BundleType { Deb, Rpm, AppImage, Msi, Nsis, App, Dmg };

inline constexpr std::string_view kBundleTypeMarker = "__OMBREL_BUNDLE_TYPE_VARUNK";

std::string_view to_string(BundleType type);
BundleType bundle_type_from_marker(std::string_view marker);
// The marker as this binary carries it now.
BundleType current_bundle_type();

}  // namespace ombrel

/*
 * Finds the package kind from a marker stored in the binary itself. `current_bundle_type` copies
 * the marker out byte by byte, and `bundle_type_from_marker` checks its fixed part and looks up
 * the last three characters.
 */
#include "ombrel/app/bundle_type.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

// Read through a volatile pointer, so the compiler cannot fold in the value it was built with.
extern "C" __attribute__((used)) const char ombrel_bundle_type_marker[] =
    "__OMBREL_BUNDLE_TYPE_VARUNK";
// 27 characters and the closing zero. `kBundleTypeMarker` must hold the same text, or the
// comparison below would turn every marker into `App`.
static_assert(sizeof(ombrel_bundle_type_marker) == 28);

namespace ombrel {
namespace {

constexpr std::array<std::pair<BundleType, std::string_view>, 7> kNames{{
    {BundleType::Deb, "deb"},
    {BundleType::Rpm, "rpm"},
    {BundleType::AppImage, "appimage"},
    {BundleType::Msi, "msi"},
    {BundleType::Nsis, "nsis"},
    {BundleType::App, "app"},
    {BundleType::Dmg, "dmg"},
}};

// "APP" stands for an AppImage; the plain application has no ending of its own and is the
// fallback.
constexpr std::array<std::pair<std::string_view, BundleType>, 5> kEndings{{
    {"DEB", BundleType::Deb},
    {"RPM", BundleType::Rpm},
    {"APP", BundleType::AppImage},
    {"MSI", BundleType::Msi},
    {"NSS", BundleType::Nsis},
}};

}  // namespace

std::string_view to_string(BundleType type) {
  for (const auto& [value, name] : kNames) {
    if (value == type) return name;
  }
  return "app";
}

BundleType bundle_type_from_marker(std::string_view marker) {
  // The first 24 characters, up to and including "VAR". A marker ending in "VARDEB" gives `Deb`;
  // one ending in "VARUNK" passes this check, matches no ending and gives `App`.
  constexpr auto stem = kBundleTypeMarker.substr(0, kBundleTypeMarker.size() - 3);
  if (marker.size() != kBundleTypeMarker.size() || !marker.starts_with(stem)) {
    return BundleType::App;
  }
  for (const auto& [ending, type] : kEndings) {
    if (marker.ends_with(ending)) return type;
  }
  return BundleType::App;
}

BundleType current_bundle_type() {
  const volatile char* source = ombrel_bundle_type_marker;
  std::string marker;
  for (std::size_t i = 0; i < sizeof(ombrel_bundle_type_marker) && source[i] != '\0'; ++i) {
    marker.push_back(source[i]);
  }
  return bundle_type_from_marker(marker);
}

}  // namespace ombrel

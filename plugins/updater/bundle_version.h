// The version an unpacked bundle states about itself, read without running any of it: the
// `CFBundleShortVersionString` of its `Contents/Info.plist`, else the version record its
// executable carries. The record is written at build time as the text
// "__OMBREL_APP_VERSION[<version>]" (docs/operations.md) and found in the file's bytes, as the
// package-kind marker is. The install refuses a bundle that states another version than the
// manifest offered, or none, so that a signed archive of an older release cannot be served as a
// newer one. Blocking file reads; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/updater/error.h"

namespace ombrel::updater {

inline constexpr std::string_view kVersionRecordOpen = "__OMBREL_APP_VERSION[";

// The one version recorded in `bytes`; nothing when there is none or two that differ.
std::optional<std::string> version_record_in(std::string_view bytes);

// For a bundle at `bundle` (the staging directory) whose executable is named like the running
// one, `executable_name`, unless its property list names another.
std::optional<std::string> bundle_version(const std::filesystem::path& bundle,
                                          const std::string& executable_name);

// `Io` with a text for the log when the bundle states no version or another than `expected`.
[[nodiscard]] Result<void> require_bundle_version(const std::filesystem::path& bundle,
                                                  const std::string& executable_name,
                                                  const std::string& expected);

// Whether two version texts name the same version (as semantic versions when both read as one).
bool same_version(const std::string& a, const std::string& b);

}  // namespace ombrel::updater

// The release manifest an update endpoint answers with: the offered version, notes, date and
// either one download for every platform or a download per platform key. Reading is pure; any
// thread. A manifest that does not fit fails with the reader's text (for example "the `url`
// field was not set on the updater response").
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <variant>

#include "ombrel/base/result.h"
#include "ombrel/web/rfc3339.h"
#include "ombrel/web/semver.h"
#include "ombrel/web/url.h"
#include "plugins/updater/error.h"

namespace ombrel::updater {

struct ReleaseManifestPlatform {
  web::Url url;
  std::string signature;
};

struct RemoteRelease {
  web::Version version;
  std::optional<std::string> notes;
  std::optional<web::DateTime> pub_date;
  // One entry for every platform, or entries by platform key.
  std::variant<ReleaseManifestPlatform, std::map<std::string, ReleaseManifestPlatform>> data;

  // The entry's values for `key`; a single-platform manifest answers every key.
  // `TargetNotFound` carrying the key otherwise.
  [[nodiscard]] Result<web::Url> download_url(std::string_view key) const;
  [[nodiscard]] Result<std::string> signature(std::string_view key) const;

  // For the logs.
  nlohmann::json to_json() const;
};

[[nodiscard]] ombrel::Result<RemoteRelease> parse_manifest(const nlohmann::json& value);

}  // namespace ombrel::updater

/*
 * Turns a manifest's JSON into a release and answers look-ups on it. Parsing checks each field's
 * presence and type before using it, stops at the first problem and returns its text as the error.
 * The result holds either one entry or a map of entries, and the look-ups and the JSON output both
 * branch on which of the two it is.
 */
#include "plugins/updater/manifest.h"

#include "ombrel/base/format.h"

namespace ombrel::updater {
namespace {

using nlohmann::json;

// Words the found value for a type error: 3 where text is needed gives "invalid type: number `3`,
// expected a string". Arrays and objects are named by kind alone, so their contents stay out of
// the message.
std::string describe(const json& value) {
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
      return format("number `{}`", value.dump());
  }
}

tl::unexpected<ombrel::Error> invalid_type(const json& value, std::string_view expected) {
  return ombrel::fail(format("invalid type: {}, expected {}", describe(value), expected));
}

// A field that may be absent or null.
const json* optional_field(const json& object, std::string_view key) {
  // Folds null into absent, so callers test one pointer. The pointer refers into the object and is
  // valid only while that object lives unchanged.
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

ombrel::Result<web::Url> read_url(const json& value) {
  if (!value.is_string()) return invalid_type(value, "a URL string");
  auto url = web::Url::parse(value.get<std::string>());
  if (!url) return ombrel::fail(format("invalid value: {}", url.error().message));
  return std::move(*url);
}

// Uses find directly, so null is not the same as absent here: a null signature fails with "invalid
// type: null, expected a string". The URL is parsed last, after both fields are known to exist.
ombrel::Result<ReleaseManifestPlatform> read_platform(const json& value) {
  if (!value.is_object()) return invalid_type(value, "struct ReleaseManifestPlatform");
  auto url = value.find("url");
  if (url == value.end()) return ombrel::fail("missing field `url`");
  auto signature = value.find("signature");
  if (signature == value.end()) return ombrel::fail("missing field `signature`");
  if (!signature->is_string()) return invalid_type(*signature, "a string");
  return ReleaseManifestPlatform{OMBREL_TRY(read_url(*url)), signature->get<std::string>()};
}

// Shared by both getters: pick chooses the member, and its return type sets the result type. The
// lambdas passed in return by value, so callers get copies that do not depend on the release.
template <class Fn>
auto lookup(const RemoteRelease& release, std::string_view key, Fn pick)
    -> Result<decltype(pick(std::declval<const ReleaseManifestPlatform&>()))> {
  if (auto* single = std::get_if<ReleaseManifestPlatform>(&release.data)) return pick(*single);
  const auto& platforms = std::get<1>(release.data);
  auto it = platforms.find(std::string(key));
  if (it == platforms.end()) return fail(ErrorKind::TargetNotFound, std::string(key));
  return pick(it->second);
}

}  // namespace

Result<web::Url> RemoteRelease::download_url(std::string_view key) const {
  return lookup(*this, key, [](const ReleaseManifestPlatform& entry) { return entry.url; });
}

Result<std::string> RemoteRelease::signature(std::string_view key) const {
  return lookup(*this, key, [](const ReleaseManifestPlatform& entry) { return entry.signature; });
}

// Writes the same two layouts that parsing accepts. Missing notes and dates appear as null, and a
// date that cannot be formatted also stays null instead of failing.
json RemoteRelease::to_json() const {
  json out = {{"version", version.to_string()}};
  out["notes"] = notes ? json(*notes) : json(nullptr);
  out["pub_date"] = nullptr;
  if (pub_date) {
    if (auto text = web::format_rfc3339(*pub_date)) out["pub_date"] = *text;
  }
  auto entry = [](const ReleaseManifestPlatform& platform) {
    return json{{"url", platform.url.href()}, {"signature", platform.signature}};
  };
  if (auto* single = std::get_if<ReleaseManifestPlatform>(&data)) {
    // A single entry has its url and signature merged into the top level, beside the version.
    out.update(entry(*single));
  } else {
    json platforms = json::object();
    for (const auto& [key, platform] : std::get<1>(data)) platforms[key] = entry(platform);
    out["platforms"] = platforms;
  }
  return out;
}

ombrel::Result<RemoteRelease> parse_manifest(const json& value) {
  if (!value.is_object()) return invalid_type(value, "struct RemoteRelease");
  auto version_field = value.find("version");
  auto name_field = value.find("name");
  // "name" is accepted as another spelling of "version", but having both is an error, even if one
  // of them is null or they agree.
  if (version_field != value.end() && name_field != value.end()) {
    return ombrel::fail("duplicate field `version`");
  }
  if (version_field == value.end()) version_field = name_field;
  if (version_field == value.end()) return ombrel::fail("missing field `version`");
  if (!version_field->is_string()) return invalid_type(*version_field, "a string");

  RemoteRelease release;
  release.version = OMBREL_TRY(web::parse_manifest_version(version_field->get<std::string>()));
  if (const json* notes = optional_field(value, "notes")) {
    if (!notes->is_string()) return invalid_type(*notes, "a string");
    release.notes = notes->get<std::string>();
  }
  if (const json* date = optional_field(value, "pub_date")) {
    if (!date->is_string()) return invalid_type(*date, "a string");
    auto parsed = web::parse_rfc3339(date->get<std::string>());
    if (!parsed) {
      return ombrel::fail(format("invalid value for `pub_date`: {}", parsed.error().message));
    }
    release.pub_date = *parsed;
  }
  // The presence of "platforms" alone selects the map layout, and a top-level url or signature is
  // then ignored. A null here is a type error, not a return to the single layout.
  if (auto platforms = value.find("platforms"); platforms != value.end()) {
    if (!platforms->is_object()) return invalid_type(*platforms, "a map");
    std::map<std::string, ReleaseManifestPlatform> entries;
    for (const auto& [key, entry] : platforms->items()) {
      // One bad entry fails the whole manifest, even if it is for a platform other than the
      // running one.
      entries.emplace(key, OMBREL_TRY(read_platform(entry)));
    }
    release.data = std::move(entries);
    return release;
  }
  // In the single layout a null url or signature counts as not set, unlike inside a platform
  // entry.
  const json* url = optional_field(value, "url");
  if (!url) return ombrel::fail("the `url` field was not set on the updater response");
  const json* signature = optional_field(value, "signature");
  if (!signature) return ombrel::fail("the `signature` field was not set on the updater response");
  if (!signature->is_string()) return invalid_type(*signature, "a string");
  release.data = ReleaseManifestPlatform{OMBREL_TRY(read_url(*url)), signature->get<std::string>()};
  return release;
}

}  // namespace ombrel::updater

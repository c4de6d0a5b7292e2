/*
 * Builds the application context from the embedded JSON text. create_context parses it once and
 * reads the document twice: Config::from_json takes the configuration, and a private record takes
 * the package data and capabilities; then the version and grants are parsed and the linked-in page
 * and scripts are added. The table-based decode overloads map JSON keys to members, and nested
 * structures have overloads of their own. The first failure ends the build with its error, so no
 * half-filled context is returned.
 */
#include "ombrel/config/config.h"

#include <exception>
#include <utility>

#include "ombrel/acl/capabilities.h"
#include "ombrel/base/format.h"

namespace ombrel::config {

using namespace ombrel::json;
using json::decode;

namespace {

constexpr std::string_view kLoadingPageKey = "/index.html";

// The accepted values of "use"; a new enumerator needs a row here before a file can name it.
constexpr std::array<std::pair<std::string_view, InvokePattern>, 2> kPatterns{{
    {"brownfield", InvokePattern::Brownfield},
    {"isolation", InvokePattern::Isolation},
}};

struct PackageRecord {
  std::string authors;
  std::string description;
  std::string package_name;
};

struct ContextRecord {
  PackageRecord package;
  Json capabilities;
};

Result<void> decode(const Json& value, PackageRecord& out) {
  // Static, so the table is built on the first call and shared by later ones. The keys are the
  // file's camelCase spelling, not the member names.
  static const auto table = FieldTable<PackageRecord>("PackageInfo")
                                .field("authors", &PackageRecord::authors)
                                .field("description", &PackageRecord::description)
                                .field("packageName", &PackageRecord::package_name)
                                .with_key_paths();
  return table.read(value, out);
}

}  // namespace

// Written {"use": "brownfield"}; isolation also carries options, which nothing here reads.
Result<void> decode(const Json& value, InvokePattern& out) {
  // {"use": "isolation", "options": {}} gives Isolation, while a bare "isolation" string is
  // refused as the wrong type.
  if (!value.is_object())
    return tl::unexpected(invalid_type(value, "internally tagged enum Pattern"));
  auto use = value.find("use");
  if (use == value.end()) return tl::unexpected(missing_field("use"));
  return decode_variant(*use, out, kPatterns);
}

Result<void> decode(const Json& value, AssetProtocolConfig& out) {
  static const auto table = FieldTable<AssetProtocolConfig>("AssetProtocolConfig")
                                .field("enable", &AssetProtocolConfig::enable)
                                .field("scope", &AssetProtocolConfig::scope)
                                .with_key_paths();
  return table.read(value, out);
}

Result<void> decode(const Json& value, SecurityConfig& out) {
  using S = SecurityConfig;
  static const auto table = FieldTable<S>("SecurityConfig")
                                .field("csp", &S::csp)
                                .field("devCsp", &S::dev_csp)
                                .field("freezePrototype", &S::freeze_prototype)
                                .field("assetProtocol", &S::asset_protocol)
                                .field("pattern", &S::pattern)
                                .field("headers", &S::headers)
                                .with_key_paths();
  return table.read(value, out);
}

Result<void> decode(const Json& value, AppConfig& out) {
  // The key paths nest: a bad windows value is reported as "app: windows: ...", this table adding
  // windows and the one for Config adding app.
  static const auto table = FieldTable<AppConfig>("AppConfig")
                                .field("windows", &AppConfig::windows)
                                .field("withGlobalOmbrel", &AppConfig::with_global_ombrel)
                                .field("security", &AppConfig::security)
                                .with_key_paths();
  return table.read(value, out);
}

Result<void> decode(const Json& value, BuildConfig& out) {
  static const auto table = FieldTable<BuildConfig>("BuildConfig")
                                .field("frontendDist", &BuildConfig::frontend_dist)
                                .with_key_paths();
  return table.read(value, out);
}

Result<void> decode(const Json& value, BundleConfig& out) {
  static const auto table =
      FieldTable<BundleConfig>("BundleConfig")
          .field("icon", &BundleConfig::icon)
          .field("externalBin", &BundleConfig::external_bin)
          .with_key_paths();
  return table.read(value, out);
}

Json Config::plugin_settings(std::string_view plugin) const {
  // The map compares plain strings, so the view is copied into one for the search. The settings
  // are returned as a copy.
  auto it = plugins.find(std::string(plugin));
  return it == plugins.end() ? Json() : it->second;
}

Result<Config> Config::from_json(const Json& value) {
  using C = Config;
  // Without productName, version or identifier the read fails; the other members keep their
  // defaults when absent.
  static const auto table = FieldTable<C>("Config")
                                .required("productName", &C::product_name)
                                .field("mainBinaryName", &C::main_binary_name)
                                .required("version", &C::version)
                                .required("identifier", &C::identifier)
                                .field("app", &C::app)
                                .field("build", &C::build)
                                .field("bundle", &C::bundle)
                                .field("plugins", &C::plugins)
                                .with_key_paths();
  Config config;
  OMBREL_TRY(table.read(value, config));
  return config;
}

std::optional<std::string_view> Assets::get(std::string_view key) const {
  // The map's std::less<> lets a view be looked up without building a string. The returned view
  // points into the map, so it lasts no longer than the entry.
  auto it = m_compressed.find(key);
  if (it == m_compressed.end()) return std::nullopt;
  return std::string_view(it->second);
}

Result<Context> create_context(std::string_view json_text, const ContextSources& sources) {
  Json document;
  // Json::parse throws on bad text; the exception is turned into an Error here so that callers see
  // one kind of failure.
  try {
    document = Json::parse(json_text);
  } catch (const std::exception& error) {
    return fail(format("invalid context file: {}", error.what()));
  }

  Context context;
  context.config = OMBREL_TRY(Config::from_json(document));

  static const auto table = FieldTable<ContextRecord>("Context")
                                .required("package", &ContextRecord::package)
                                .required("capabilities", &ContextRecord::capabilities)
                                .with_key_paths();
  ContextRecord record;
  OMBREL_TRY(table.read(document, record));

  auto version = web::Version::parse(context.config.version);
  if (!version) return fail("version: " + version.error().message);
  // The name comes from productName, not from the package record's packageName, which is kept
  // apart.
  context.package_info = PackageInfo{
      context.config.product_name, std::move(*version), std::move(record.package.authors),
      std::move(record.package.description), std::move(record.package.package_name)};
  // A context without capabilities grants nothing.
  if (!record.capabilities.is_null()) {
    context.acl = OMBREL_TRY(acl::parse_capabilities(record.capabilities));
  }

  std::map<std::string, std::string, std::less<>> assets;
  // The page's bytes are copied into the map, whereas the plugin scripts below stay views whose
  // texts must outlive the context.
  assets.emplace(kLoadingPageKey, sources.loading_page_br);
  context.assets = Assets(std::move(assets), CspHashes{});

  context.default_window_icon = default_window_icon();
  context.invoke_pattern = context.config.app.security.pattern;
  // Left unset when the global API is off, which differs from an empty list of scripts.
  if (context.config.app.with_global_ombrel) {
    context.plugin_global_scripts = sources.plugin_global_scripts;
  }
  return context;
}

}  // namespace ombrel::config

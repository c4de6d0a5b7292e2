// The build-time application context: the configuration compiled into the program (identity,
// windows, security, plugin settings), its package information, the compiled-in assets, the
// default window icon, the resolved grants (kept as JSON for the permission authority) and the
// plugin global scripts. Built once at start-up, on the context thread, from the embedded context
// file; read-only afterwards and safe to share. Building fails with an Error naming the member
// that did not decode (e.g. "app: windows: invalid type: map, expected a sequence").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/acl/resolved.h"
#include "ombrel/base/result.h"
#include "ombrel/base/json_read.h"
#include "ombrel/config/window_config.h"
#include "ombrel/web/semver.h"

namespace ombrel::config {

using Json = nlohmann::json;

struct AssetProtocolConfig {
  bool enable = false;
  std::vector<std::string> scope;
  bool operator==(const AssetProtocolConfig&) const = default;
};

// How pages reach the invoke handler: directly (brownfield) or through an isolation frame.
enum class InvokePattern { Brownfield, Isolation };

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  AssetProtocolConfig asset_protocol;
  InvokePattern pattern = InvokePattern::Brownfield;
  // Extra headers for responses of the application's own scheme.
  std::optional<std::map<std::string, std::string>> headers;
  bool operator==(const SecurityConfig&) const = default;
};

struct AppConfig {
  std::vector<WindowConfig> windows;
  bool with_global_ombrel = false;  // pages get window.__OMBREL__
  SecurityConfig security;
  bool operator==(const AppConfig&) const = default;
};

// Build-time only; nothing of it is read at run time.
struct BuildConfig {
  std::optional<std::string> frontend_dist;
  bool operator==(const BuildConfig&) const = default;
};

struct BundleConfig {
  std::vector<std::string> icon;
  // Programs shipped beside the executable (sidecars), as the shell plugin names them.
  std::optional<std::vector<std::string>> external_bin;
  bool operator==(const BundleConfig&) const = default;
};

struct Config {
  std::string product_name;
  std::optional<std::string> main_binary_name;
  std::string version;
  std::string identifier;
  AppConfig app;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, Json> plugins;

  // A plugin's own settings; JSON null for a plugin that has none.
  Json plugin_settings(std::string_view plugin) const;

  [[nodiscard]] static Result<Config> from_json(const Json& value);
};

struct PackageInfo {
  std::string name;
  web::Version version;
  std::string authors;
  std::string description;
  std::string package_name;  // the internal name, as packaging tools know it
};

// Compiled-in files, keyed by a path that begins with "/", each Brotli-compressed.
struct CspHashes {
  std::vector<std::string> scripts;
  std::vector<std::string> styles;
  std::map<std::string, std::vector<std::string>> inline_scripts;  // per HTML file
};

class Assets {
 public:
  Assets() = default;
  Assets(std::map<std::string, std::string, std::less<>> compressed, CspHashes hashes)
      : m_compressed(std::move(compressed)), m_hashes(std::move(hashes)) {}

  // The compressed bytes under `key`, or none.
  std::optional<std::string_view> get(std::string_view key) const;
  const std::map<std::string, std::string, std::less<>>& all() const { return m_compressed; }
  const CspHashes& csp_hashes() const { return m_hashes; }
  // Called once at application setup; compiled-in assets need nothing.
  void setup() const {}

 private:
  std::map<std::string, std::string, std::less<>> m_compressed;
  CspHashes m_hashes;
};

struct RgbaImage {
  std::vector<std::uint8_t> rgba;  // 4 bytes per pixel, row by row
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The product glyph in #eb5a36 on transparent, `side` pixels square; the packages' icons are
// drawn from it too.
RgbaImage product_icon(std::uint32_t side);
// 32 x 32.
RgbaImage default_window_icon();

struct Context {
  Config config;
  PackageInfo package_info;
  // Compiled when the context is created, so a bad pattern stops the program before any window.
  acl::ResolvedAcl acl;
  Assets assets;
  std::optional<RgbaImage> default_window_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;
  InvokePattern invoke_pattern = InvokePattern::Brownfield;
  // Present when the configuration turns the global script API on.
  std::optional<std::vector<std::string_view>> plugin_global_scripts;
};

// What the program links in beside the context file.
struct ContextSources {
  std::string_view loading_page_br;                     // "/index.html", Brotli-compressed
  std::vector<std::string_view> plugin_global_scripts;  // texts with static lifetime, in order
};

[[nodiscard]] Result<void> decode(const Json& value, InvokePattern& out);
[[nodiscard]] Result<void> decode(const Json& value, AssetProtocolConfig& out);
[[nodiscard]] Result<void> decode(const Json& value, SecurityConfig& out);
[[nodiscard]] Result<void> decode(const Json& value, AppConfig& out);
[[nodiscard]] Result<void> decode(const Json& value, BuildConfig& out);
[[nodiscard]] Result<void> decode(const Json& value, BundleConfig& out);

// Parses the embedded context file and assembles the context.
[[nodiscard]] Result<Context> create_context(std::string_view json_text,
                                             const ContextSources& sources);

}  // namespace ombrel::config

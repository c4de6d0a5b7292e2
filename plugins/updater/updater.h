// Asking the update service for a newer version and acting on the answer. An `UpdaterBuilder`
// is filled per use, builds an `Updater` whose `check` asks each endpoint in turn and, when a
// newer version is offered, returns an `Update` that can be downloaded, verified and installed.
// `check`, `download` and `install` block (network and disk): call them from a task-runtime
// worker, never from the main loop. Several checks may run at once; an `Updater` and an `Update`
// are only read. Failures are `Error` values (see error.h).
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ombrel/web/semver.h"
#include "ombrel/web/url.h"
#include "plugins/updater/updater_config.h"
#include "plugins/updater/error.h"
#include "plugins/updater/http.h"
#include "plugins/updater/install.h"
#include "plugins/updater/manifest.h"
#include "plugins/updater/platform_keys.h"

namespace ombrel::updater {

inline constexpr std::string_view kUserAgent = "ombrel-plugin-updater/2.10.1";
inline constexpr std::string_view kLogTarget = "ombrel_plugin_updater::updater";

// Bounds on what an update service can make this program hold (docs/operations.md).
inline constexpr std::size_t kMaxManifestSize = 4u << 20;
inline constexpr std::uint64_t kMaxArchiveSize = 1ull << 30;

// Posts a function to the event-loop thread; false when it could not be posted.
using RunOnMainThread = std::function<bool(std::function<void()>)>;
using BeforeExitHook = std::function<void()>;
// True when the manifest's version is to be offered instead of the current one.
using VersionComparator =
    std::function<bool(const web::Version& current, const RemoteRelease& release)>;
// Called with (chunk length, total length if known) for every received chunk.
using ProgressFn = std::function<void(std::size_t, std::optional<std::uint64_t>)>;
using FinishFn = std::function<void()>;
class Update;
// Called after an update has been installed, before any restart into it.
using InstalledHook = std::function<void(const Update&)>;

// The version as the endpoint URL carries it: control bytes, '+' and non-ASCII bytes become %XX.
std::string encode_version(std::string_view version);

// Fills the placeholders, percent-encoded spellings first, then the plain ones.
std::string fill_endpoint(std::string_view endpoint, std::string_view encoded_version,
                          std::string_view target, std::string_view arch,
                          std::string_view bundle_type);

// Whether `release` is newer than `current`: precedence, then build metadata as a final key.
bool is_newer(const web::Version& current, const RemoteRelease& release);

class Update;

class Updater {
 public:
  // Asks each endpoint in turn: an `Update` when a newer version is offered, nothing when not.
  [[nodiscard]] Result<std::optional<Update>> check() const;

  // The download URL and signature for this program (a target, else the candidate keys).
  [[nodiscard]] Result<std::pair<web::Url, std::string>> get_urls(
      const RemoteRelease& release) const;

  const std::filesystem::path& extract_path() const { return m_extract_path; }
  // Where the version rolled back here is recorded; empty when this program keeps no record
  // (a package without a folder for kept packages).
  std::filesystem::path rollback_record() const;
  std::string_view arch() const { return m_arch; }

 private:
  friend class UpdaterBuilder;
  Updater() = default;

  Config m_config;
  std::string m_app_name;
  web::Version m_current_version;
  std::vector<web::Url> m_endpoints;
  HeaderMap m_headers;
  std::optional<std::chrono::milliseconds> m_timeout;
  std::optional<web::Url> m_proxy;
  bool m_no_proxy = false;
  std::optional<std::string> m_target;
  std::vector<std::string> m_installer_args;
  std::vector<std::string> m_relaunch_args;
  VersionComparator m_version_comparator;
  bool m_allow_downgrades = false;
  std::filesystem::path m_executable_path;
  std::filesystem::path m_extract_path;
  std::filesystem::path m_package_folder;
  ClientHook m_client_hook;
  BeforeExitHook m_on_before_exit;
  InstalledHook m_on_installed;
  RunOnMainThread m_run_on_main_thread;
  PlatformNames m_platform;
  std::string m_arch;
};

class UpdaterBuilder {
 public:
  UpdaterBuilder(Config config, std::string app_name, web::Version current_version);

  // Fails with `HttpBuild` for an invalid name or value; replaces earlier values of the name.
  [[nodiscard]] Result<void> header(std::string_view name, std::string_view value);
  UpdaterBuilder& headers(HeaderMap headers);
  UpdaterBuilder& endpoints(std::vector<web::Url> endpoints);
  UpdaterBuilder& timeout(std::chrono::milliseconds timeout);
  UpdaterBuilder& proxy(web::Url proxy);
  UpdaterBuilder& no_proxy();
  UpdaterBuilder& target(std::string target);
  UpdaterBuilder& installer_args(std::vector<std::string> args);
  UpdaterBuilder& relaunch_args(std::vector<std::string> args);  // appended
  UpdaterBuilder& version_comparator(VersionComparator comparator);
  // Offers any other version, older ones too, and lets the package manager install an older one.
  UpdaterBuilder& allow_downgrades();
  UpdaterBuilder& executable_path(std::filesystem::path path);
  // Where a "deb" program keeps the package it installed last (kept_package.h); none by default.
  UpdaterBuilder& package_folder(std::filesystem::path folder);
  UpdaterBuilder& client_hook(ClientHook hook);
  UpdaterBuilder& on_before_exit(BeforeExitHook hook);
  UpdaterBuilder& on_installed(InstalledHook hook);
  UpdaterBuilder& run_on_main_thread(RunOnMainThread hook);
  // The names the service knows this program by; the build's own by default.
  UpdaterBuilder& platform(PlatformNames names);

  // `NoEndpoints`, `UnsupportedArch`, `Io` (executable unknown) or `ExtractPath` on failure. A
  // "deb" program has no install location of its own: the package manager places its files.
  [[nodiscard]] Result<Updater> build() const;

 private:
  Updater m_fields;
  std::optional<std::vector<web::Url>> m_endpoints_override;
  std::optional<std::filesystem::path> m_executable_path;
};

// A newer version on offer. Immutable; copies share the hooks.
class Update {
 public:
  Config config;
  std::string app_name;
  std::string current_version;
  std::string version;
  std::optional<web::DateTime> date;
  std::optional<std::string> body;
  // The manifest's JSON text as received (less a byte-order mark and surrounding white space),
  // so that its key order, duplicate keys and number spellings reach the page unchanged.
  std::string raw_json;
  std::string target;
  // Selects the installer: a "deb" update is the package itself, anything else a bundle archive.
  std::string bundle_type;
  web::Url download_url;
  std::string signature;
  HeaderMap headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<web::Url> proxy;
  bool no_proxy = false;
  ClientHook client_hook;
  std::vector<std::string> installer_args;
  std::vector<std::string> relaunch_args;
  std::filesystem::path extract_path;
  // A "deb" update keeps its package here, for a later rollback; empty: nothing is kept.
  std::filesystem::path package_folder;
  // The running executable's file name: the one the new bundle's version is read from.
  std::string executable_name;
  bool allow_downgrades = false;
  BeforeExitHook on_before_exit;
  InstalledHook on_installed;
  RunOnMainThread run_on_main_thread;

  // Fetches the archive and verifies its signature; the verified bytes.
  [[nodiscard]] Result<std::vector<std::uint8_t>> download(const ProgressFn& progress,
                                                           const FinishFn& finish) const;
  // Replaces the installed bundle by the archive's, or installs the package for a "deb" update.
  // An install forgets a version that was rolled back and calls `on_installed`; a package's
  // keeps the package as the pending one first.
  [[nodiscard]] Result<void> install(std::span<const std::uint8_t> archive) const;
  [[nodiscard]] Result<void> download_and_install(const ProgressFn& progress,
                                                  const FinishFn& finish) const;
};

}  // namespace ombrel::updater

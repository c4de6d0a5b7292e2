/*
 * Asks the configured endpoints for a release, decides whether it should replace the running
 * version, and downloads, verifies and installs it. UpdaterBuilder gathers settings in a template
 * Updater, which build copies and completes; check then copies what is needed into an Update, so
 * that object works on its own afterwards. Download returns bytes only after their signature has
 * passed, and install hands them to either the package or the bundle route. Errors travel back as
 * results, and a check without an update is an empty optional, not an error.
 */
#include "plugins/updater/updater.h"

#include <cstdint>

#include "ombrel/base/format.h"
#include "ombrel/base/log.h"
#include "ombrel/process/restart.h"
#include "ombrel/web/percent_encoding.h"
#include "plugins/updater/deb_install.h"
#include "plugins/updater/elevated.h"
#include "plugins/updater/kept_package.h"
#include "plugins/updater/rollback.h"
#include "plugins/updater/signature.h"
#include "plugins/updater/verified_download.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::shared_ptr<spdlog::logger> logger() { return log::get(std::string(kLogTarget)); }

// The search resumes after the inserted text, so a value that contains the pattern is not expanded
// again. `from` must not be empty, or the loop would never end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// The one JSON value of a body the JSON reader accepted, without what the reader skips around it.
std::string json_text(std::string_view body) {
  // The JSON reader skips a UTF-8 byte order mark, so it is dropped here too.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  constexpr std::string_view kSpace = " \t\n\r";
  const auto first = body.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // For "\n{} " the first kept position is 1 and the last is 2, which gives a length of 2 and the
  // text "{}".
  return std::string(body.substr(first, body.find_last_not_of(kSpace) - first + 1));
}

// Holds references to the caller's fields, so it should live no longer than the make_client call
// it is built for.
struct ClientSettings {
  const Config& config;
  const std::optional<std::chrono::milliseconds>& timeout;
  const std::optional<web::Url>& proxy;
  bool no_proxy;
  const ClientHook& hook;
};

// A disabled proxy wins over a configured one. Both check and download build their client here,
// but only check asks for the proxy choice to be logged.
Result<HttpClient> make_client(const ClientSettings& settings, bool log_proxy) {
  HttpClientOptions options;
  options.user_agent = std::string(kUserAgent);
  options.accept_invalid_certs = settings.config.dangerous_accept_invalid_certs;
  options.accept_invalid_hostnames = settings.config.dangerous_accept_invalid_hostnames;
  options.timeout = settings.timeout;
  if (settings.no_proxy) {
    if (log_proxy) logger()->debug("disabling proxy");
    options.no_proxy = true;
  } else if (settings.proxy) {
    if (log_proxy) logger()->debug(format("using proxy {}", settings.proxy->href()));
    options.proxy = settings.proxy->href();
  }
  options.hook = settings.hook;
  return HttpClient::create(options);
}

// Rust-style debug printing of a list of texts: ["a", "b"].
std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    // Dumping each item as a JSON string supplies the quotes and the escapes.
    out += json(items[i]).dump();
  }
  return out + "]";
}

}  // namespace

// '+' is escaped because many servers read it in a query as a space: "1.2.0+5" becomes
// "1.2.0%2B5".
std::string encode_version(std::string_view version) {
  return web::percent_encode_if(
      version, [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '+' || c >= 0x80; });
}

std::string fill_endpoint(std::string_view endpoint, std::string_view encoded_version,
                          std::string_view target, std::string_view arch,
                          std::string_view bundle_type) {
  std::string url(endpoint);
  // Both spellings of a placeholder are needed: a parsed URL has its braces percent-encoded in the
  // path but left as they are in the query.
  replace_all(url, "%7B%7Bcurrent_version%7D%7D", encoded_version);
  replace_all(url, "%7B%7Btarget%7D%7D", target);
  replace_all(url, "%7B%7Barch%7D%7D", arch);
  replace_all(url, "%7B%7Bbundle_type%7D%7D", bundle_type);
  replace_all(url, "{{current_version}}", encoded_version);
  replace_all(url, "{{target}}", target);
  replace_all(url, "{{arch}}", arch);
  replace_all(url, "{{bundle_type}}", bundle_type);
  return url;
}

// Strictly greater, so the version already running is not offered again.
bool is_newer(const web::Version& current, const RemoteRelease& release) {
  return web::compare_total(release.version, current) == std::strong_ordering::greater;
}

// ---- UpdaterBuilder ----

UpdaterBuilder::UpdaterBuilder(Config config, std::string app_name, web::Version current_version) {
  // Has to happen before the config is moved from on the next line.
  if (config.windows) m_fields.m_installer_args = config.windows->installer_args;
  m_fields.m_config = std::move(config);
  m_fields.m_app_name = std::move(app_name);
  m_fields.m_current_version = std::move(current_version);
  m_fields.m_platform = current_platform();
}

// Returns a result instead of the builder, because the header map can refuse the name or value.
Result<void> UpdaterBuilder::header(std::string_view name, std::string_view value) {
  return m_fields.m_headers.insert(name, value);
}

// Replaces the whole map, including anything added through header before.
UpdaterBuilder& UpdaterBuilder::headers(HeaderMap headers) {
  m_fields.m_headers = std::move(headers);
  return *this;
}
UpdaterBuilder& UpdaterBuilder::endpoints(std::vector<web::Url> endpoints) {
  // An empty list is still an override: build then fails with NoEndpoints instead of using the
  // config's endpoints.
  m_endpoints_override = std::move(endpoints);
  return *this;
}
UpdaterBuilder& UpdaterBuilder::timeout(std::chrono::milliseconds timeout) {
  m_fields.m_timeout = timeout;
  return *this;
}
UpdaterBuilder& UpdaterBuilder::proxy(web::Url proxy) {
  m_fields.m_proxy = std::move(proxy);
  return *this;
}
UpdaterBuilder& UpdaterBuilder::no_proxy() {
  m_fields.m_no_proxy = true;
  return *this;
}
// A target set here also replaces the search over candidate keys in get_urls, so the manifest must
// carry exactly this key.
UpdaterBuilder& UpdaterBuilder::target(std::string target) {
  m_fields.m_target = std::move(target);
  return *this;
}
// Replaces the arguments taken from the config, whereas relaunch_args below adds to what is
// already there.
UpdaterBuilder& UpdaterBuilder::installer_args(std::vector<std::string> args) {
  m_fields.m_installer_args = std::move(args);
  return *this;
}
UpdaterBuilder& UpdaterBuilder::relaunch_args(std::vector<std::string> args) {
  m_fields.m_relaunch_args.insert(m_fields.m_relaunch_args.end(), args.begin(), args.end());
  return *this;
}
// Shares one slot with allow_downgrades, so whichever of the two is called last decides the
// comparison.
UpdaterBuilder& UpdaterBuilder::version_comparator(VersionComparator comparator) {
  m_fields.m_version_comparator = std::move(comparator);
  return *this;
}
UpdaterBuilder& UpdaterBuilder::allow_downgrades() {
  // The flag is separate from the comparator because it travels on with the Update to the package
  // installation. The comparator accepts a difference in either direction, so a program at 2.0.0
  // is offered 1.9.0.
  m_fields.m_allow_downgrades = true;
  m_fields.m_version_comparator = [](const web::Version& current, const RemoteRelease& release) {
    return web::differs_in_any_component(current, release.version);
  };
  return *this;
}
UpdaterBuilder& UpdaterBuilder::executable_path(fs::path path) {
  m_executable_path = std::move(path);
  return *this;
}
UpdaterBuilder& UpdaterBuilder::package_folder(fs::path folder) {
  m_fields.m_package_folder = std::move(folder);
  return *this;
}
UpdaterBuilder& UpdaterBuilder::client_hook(ClientHook hook) {
  m_fields.m_client_hook = std::move(hook);
  return *this;
}
UpdaterBuilder& UpdaterBuilder::on_before_exit(BeforeExitHook hook) {
  m_fields.m_on_before_exit = std::move(hook);
  return *this;
}
UpdaterBuilder& UpdaterBuilder::on_installed(InstalledHook hook) {
  m_fields.m_on_installed = std::move(hook);
  return *this;
}
UpdaterBuilder& UpdaterBuilder::run_on_main_thread(RunOnMainThread hook) {
  m_fields.m_run_on_main_thread = std::move(hook);
  return *this;
}
UpdaterBuilder& UpdaterBuilder::platform(PlatformNames names) {
  m_fields.m_platform = names;
  return *this;
}

// Works on a copy of the template, so the builder stays usable and later changes to it do not
// reach an Updater already built.
Result<Updater> UpdaterBuilder::build() const {
  Updater updater = m_fields;
  updater.m_endpoints = m_endpoints_override ? *m_endpoints_override : m_fields.m_config.endpoints;
  if (updater.m_endpoints.empty()) return fail(ErrorKind::NoEndpoints);
  if (!updater.m_platform.arch) return fail(ErrorKind::UnsupportedArch);
  updater.m_arch = std::string(*updater.m_platform.arch);
  if (m_executable_path) {
    updater.m_executable_path = *m_executable_path;
  } else if (auto executable = process::current_executable()) {
    // Read once at start: after an install without a restart the link names the moved file.
    updater.m_executable_path = *executable;
  } else {
    return tl::unexpected(Error::io(std::make_error_code(std::errc::no_such_file_or_directory),
                                    "the program's executable is unknown"));
  }
  // Only the bundle route has an install location to work out; for a package the extract path
  // stays empty.
  if (!installs_as_deb(updater.m_platform.bundle_type)) {
    updater.m_extract_path = OMBREL_TRY(extract_path_from_executable(updater.m_executable_path));
  }
  return updater;
}

// ---- Updater ----

fs::path Updater::rollback_record() const {
  if (installs_as_deb(m_platform.bundle_type)) {
    return m_package_folder.empty() ? fs::path() : kept_packages_in(m_package_folder).rolled_back;
  }
  return m_extract_path.empty() ? fs::path() : generations_of(m_extract_path).rolled_back;
}

Result<std::pair<web::Url, std::string>> Updater::get_urls(const RemoteRelease& release) const {
  // An explicit target gets no fallback: a missing entry returns that lookup's own error.
  if (m_target) {
    auto url = OMBREL_TRY(release.download_url(*m_target));
    auto signature = OMBREL_TRY(release.signature(*m_target));
    return std::pair{std::move(url), std::move(signature)};
  }
  if (!m_platform.os) return fail(ErrorKind::UnsupportedOs);
  auto keys = candidate_keys(*m_platform.os, m_arch, m_platform.bundle_type);
  // The order of the keys is the order of preference. A key counts only with both a URL and a
  // signature, so an entry with one of them is passed over for the next.
  for (const auto& key : keys) {
    logger()->debug(format("Searching for updater target '{}' in release data", key));
    auto url = release.download_url(key);
    auto signature = release.signature(key);
    if (url && signature) return std::pair{std::move(*url), std::move(*signature)};
  }
  return fail(ErrorKind::TargetsNotFound, quoted_list(keys));
}

Result<std::optional<Update>> Updater::check() const {
  HeaderMap headers = m_headers;
  // The default goes into this local copy only. The Update receives m_headers without it, which
  // lets download choose its own Accept value.
  if (!headers.contains("Accept")) (void)headers.insert("Accept", "application/json");
  std::string target;
  if (m_target) {
    target = *m_target;
  } else if (m_platform.os) {
    target = std::string(*m_platform.os);
  } else {
    return fail(ErrorKind::UnsupportedOs);
  }

  std::optional<RemoteRelease> release;
  std::string raw_json;
  // Remembers why the latest endpoint failed to connect or to give a usable manifest; it is
  // reported only if no later endpoint delivers one.
  std::optional<Error> last_error;
  const std::string encoded_version = encode_version(m_current_version.to_string());

  // Endpoints are tried in order until one gives a manifest. Some failures move on to the next,
  // while others, such as a URL that does not parse after filling or a body that is not JSON, end
  // the check at once.
  for (const auto& endpoint : m_endpoints) {
    std::string filled =
        fill_endpoint(endpoint.href(), encoded_version, target, m_arch, m_platform.bundle_type);
    auto url = web::Url::parse(filled);
    if (!url) return fail(ErrorKind::UrlParse, url.error().message);
    logger()->debug(format("checking for updates {}", url->href()));

    auto client = OMBREL_TRY(
        make_client(ClientSettings{m_config, m_timeout, m_proxy, m_no_proxy, m_client_hook}, true));
    std::string body;
    bool reading_body = false;
    bool oversized = false;
    auto head = client.get(
        url->href(), headers,
        [&](const ResponseHead& response) {
          // Error pages are not read, and a 204 has no body; both are handled by status after the
          // call.
          reading_body = is_success(response.status) && response.status != 204;
          return reading_body;
        },
        [&](std::span<const std::uint8_t> chunk) {
          // Tested before the append, so the body held in memory stays within kMaxManifestSize.
          oversized = body.size() + chunk.size() > kMaxManifestSize;
          if (!oversized) body.append(chunk.begin(), chunk.end());
          return !oversized;
        });
    // Once a manifest is being received, this endpoint has answered: no other is asked.
    if (!head && reading_body) return tl::unexpected(head.error());
    if (oversized) {
      return fail(ErrorKind::Request, format("error decoding response body: the body of {} is "
                                             "larger than {} bytes",
                                             url->href(), kMaxManifestSize));
    }
    if (!head) {
      logger()->error(format("failed to check for updates: {}", head.error().message));
      last_error = head.error();
      continue;
    }
    // Leaves last_error alone: if every endpoint answers with such a status, the result is
    // NoRelease, but an earlier connection failure is still the one reported.
    if (!is_success(head->status)) {
      logger()->error("update endpoint did not respond with a successful status code");
      continue;
    }
    // An explicit answer that there is no update, so it ends the check even when an earlier
    // endpoint had failed.
    if (head->status == 204) {
      logger()->debug("update endpoint returned 204 No Content");
      return std::optional<Update>();
    }
    // The last argument turns exceptions off; malformed input comes back as a discarded value.
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded()) {
      return fail(ErrorKind::Request,
                  format("error decoding response body: the body of {} is not JSON", url->href()));
    }
    logger()->debug(format("update response: {}", value.dump()));
    // Taken from the body and not from value.dump(), so the server's key order and number spelling
    // survive.
    raw_json = json_text(body);
    auto parsed = parse_manifest(value);
    if (!parsed) {
      logger()->error(format("failed to deserialize update response: {}", parsed.error().message));
      last_error = Error(ErrorKind::Json, parsed.error().message);
      continue;
    }
    logger()->debug(format("parsed release response {}", parsed->to_json().dump()));
    // This endpoint succeeded, so the failures of those before it no longer count.
    last_error.reset();
    release = std::move(*parsed);
    break;
  }

  if (last_error) return tl::unexpected(*last_error);
  if (!release) return fail(ErrorKind::NoRelease);

  bool offered = m_version_comparator ? m_version_comparator(m_current_version, *release)
                                      : is_newer(m_current_version, *release);
  // Runs before the offer is decided, so a release without an entry for this platform is an error
  // even when it is no newer than the running version.
  auto [download_url, signature] = OMBREL_TRY(get_urls(*release));
  if (!offered) return std::optional<Update>();

  Update update;
  update.config = m_config;
  update.app_name = m_app_name;
  update.current_version = m_current_version.to_string();
  update.version = release->version.to_string();
  update.date = release->pub_date;
  update.body = release->notes;
  update.raw_json = std::move(raw_json);
  // Either the explicit target or just the OS name, as filled into the endpoint; not the candidate
  // key that matched in the manifest.
  update.target = std::move(target);
  update.bundle_type = std::string(m_platform.bundle_type);
  update.download_url = std::move(download_url);
  update.signature = std::move(signature);
  update.headers = m_headers;
  update.timeout = m_timeout;
  update.proxy = m_proxy;
  update.no_proxy = m_no_proxy;
  update.client_hook = m_client_hook;
  update.installer_args = m_installer_args;
  update.relaunch_args = m_relaunch_args;
  update.extract_path = m_extract_path;
  // Only a package keeps one: a bundle's previous generation lies beside it.
  if (installs_as_deb(m_platform.bundle_type)) update.package_folder = m_package_folder;
  update.executable_name = m_executable_path.filename().string();
  update.allow_downgrades = m_allow_downgrades;
  update.on_before_exit = m_on_before_exit;
  update.on_installed = m_on_installed;
  update.run_on_main_thread = m_run_on_main_thread;
  return std::optional<Update>(std::move(update));
}

// ---- Update ----

Result<std::vector<std::uint8_t>> Update::download(const ProgressFn& progress,
                                                   const FinishFn& finish) const {
  // A copy, since the method is const and the default Accept value belongs to this request only.
  HeaderMap request_headers = headers;
  if (!request_headers.contains("Accept")) {
    (void)request_headers.insert("Accept", "application/octet-stream");
  }
  auto client =
      OMBREL_TRY(make_client(ClientSettings{config, timeout, proxy, no_proxy, client_hook}, false));
  // The signature is checked as the bytes arrive; its verdict still comes after the body.
  VerifiedDownload buffer(StreamVerifier(signature, config.pubkey));
  std::optional<std::uint64_t> total;
  bool oversized = false;
  auto head = client.get(
      download_url.href(), request_headers,
      [&](const ResponseHead& response) {
        // Stops before the body; the status is turned into an error after the call.
        if (!is_success(response.status)) return false;
        if (auto length = response.headers.get("Content-Length")) {
          total = parse_content_length(*length);
        }
        // Refuses an announced size over the limit before anything is reserved or received.
        oversized = total && *total > kMaxArchiveSize;
        if (oversized) return false;
        // One allocation instead of doubling keeps the peak near the archive's size; a lying
        // length costs only address space, since untouched pages are never resident.
        if (total) buffer.reserve(*total);
        return true;
      },
      [&](std::span<const std::uint8_t> chunk) {
        // Checked again on real bytes, because Content-Length can be absent or wrong.
        oversized = buffer.size() + chunk.size() > kMaxArchiveSize;
        if (oversized) return false;
        // Receives the size of this piece, not a running sum; `total` is empty when no length is
        // known.
        if (progress) progress(chunk.size(), total);
        buffer.append(chunk);
        return true;
      });
  const auto status = OMBREL_TRY(std::move(head)).status;
  if (oversized) {
    return fail(ErrorKind::Request,
                format("error decoding response body: the archive at {} is larger than {} bytes",
                       download_url.href(), kMaxArchiveSize));
  }
  if (!is_success(status)) {
    return fail(ErrorKind::Network, format("Download request failed with status: {} {}", status,
                                           reason_phrase(status)));
  }
  // Says only that the body has arrived. The signature verdict follows, so download can still fail
  // after this call.
  if (finish) finish();
  // Has to come before take, so that bytes with a failed signature do not leave this method.
  OMBREL_TRY(buffer.finish());
  return buffer.take();
}

// Makes no signature check of its own: a caller that does not go through download_and_install
// should pass the bytes that download returned.
Result<void> Update::install(std::span<const std::uint8_t> archive) const {
  InstallSteps steps = system_install_steps();
  if (installs_as_deb(bundle_type)) {
    OMBREL_TRY(install_deb(archive, {version, allow_downgrades}, steps.run_installer));
    if (package_folder.empty()) return {};
    const KeptPackages packages = kept_packages_in(package_folder);
    if (auto kept = keep_pending(packages, archive); !kept) {
      // Installed all the same; only a later rollback to this version is lost.
      tell_update(format("update: the package of version {} could not be kept: {}", version,
                         kept.error().message));
    }
    // Reached only after a successful installation; a failed one leaves the record of the
    // rolled-back version in place.
    forget_rolled_back(packages.rolled_back);
    if (on_installed) on_installed(*this);
    return {};
  }
  // Replaces the bundle at extract_path; on failure the method returns here, before the record is
  // cleared or the hook is called.
  OMBREL_TRY(install_bundle(archive, extract_path, {version, executable_name}, steps));
  forget_rolled_back(generations_of(extract_path).rolled_back);
  if (on_installed) on_installed(*this);
  return {};
}

Result<void> Update::download_and_install(const ProgressFn& progress,
                                          const FinishFn& finish) const {
  // The whole archive is held in memory between the two steps, and a failed download or signature
  // returns before anything is installed.
  auto bytes = OMBREL_TRY(download(progress, finish));
  return install(bytes);
}

}  // namespace ombrel::updater

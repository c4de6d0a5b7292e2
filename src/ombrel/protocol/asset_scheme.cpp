#include "ombrel/protocol/asset_scheme.h"

#include "ombrel/base/format.h"
#include "ombrel/base/log.h"
#include "ombrel/protocol/brotli.h"
#include "ombrel/protocol/mime.h"
#include "ombrel/web/percent_encoding.h"
#include "ombrel/web/url.h"
#include "ombrel/web/utf8.h"

namespace ombrel::protocol {
namespace {

constexpr std::string_view kNotFound = "asset not found: {}";
constexpr std::string_view kFallbackHtml = "Asset `{}` not found; fallback to {}.html";
constexpr std::string_view kFallbackDirectory = "Asset `{}` not found; fallback to {}/index.html";
constexpr std::string_view kFallbackIndex = "Asset `{}` not found; fallback to index.html";

std::shared_ptr<spdlog::logger> logger() { return log::get("ombrel::protocol"); }

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Asset keys begin with "/", while asset_path strips it, so it is put back here.
std::string key_for(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return "/" + std::string(path);
}

// The still-encoded path of a request target given as a path or as a whole URI.
std::string_view raw_path(std::string_view target, std::string& storage) {
  // A parsed URI's path is copied into the caller's `storage`, which must outlive the returned
  // view. A target that does not parse is cut at "?" or "#" like a plain path.
  if (target.empty() || target.front() != '/') {
    if (auto url = web::Url::parse(target)) {
      storage = std::string(url->pathname_view());
      return storage;
    }
  }
  return target.substr(0, target.find_first_of("?#"));
}

}  // namespace

std::string asset_path(std::string_view request_path_or_uri) {
  std::string storage;
  std::string_view path = raw_path(request_path_or_uri, storage);
  // Trimming precedes decoding, so an encoded "%2F" at the end is not taken for the trailing
  // slash. "/docs/a%20b/?q=1" becomes "/docs/a%20b", then "docs/a b".
  if (ends_with(path, "/")) path.remove_suffix(1);
  std::string decoded = web::percent_decode_lossy_utf8(path);
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

Result<Asset> get_asset(const config::Assets& assets, std::string_view path) {
  const std::string base(path);
  struct Attempt {
    std::string key;
    std::string_view log_before;  // the debug line written before trying this key
  };
  // For "docs" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html". The first
  // has no log text because it is not a fallback.
  const Attempt attempts[] = {
      {key_for(base), {}},
      {key_for(base + ".html"), kFallbackHtml},
      {key_for(base + "/index.html"), kFallbackDirectory},
      {"/index.html", kFallbackIndex},
  };
  for (const auto& attempt : attempts) {
    if (!attempt.log_before.empty())
      logger()->debug(ombrel::format(attempt.log_before, base, base));
    auto compressed = assets.get(attempt.key);
    if (!compressed) continue;
    // An asset that is present but fails to decompress ends the lookup with an error; later
    // fallbacks are not tried.
    auto bytes = brotli_decompress(*compressed);
    if (!bytes)
      return fail(
          ombrel::format("failed to decompress asset {}: {}", attempt.key, bytes.error().message));
    if (ends_with(attempt.key, ".html")) *bytes = web::utf8_lossy(*bytes);
    return Asset{attempt.key, std::move(*bytes)};
  }
  return fail(ombrel::format(kNotFound, base));
}

AssetResponse serve_asset(const config::Assets& assets, std::string_view request_path_or_uri,
                          std::string_view window_origin,
                          const std::map<std::string, std::string>& extra_headers) {
  const std::string path = asset_path(request_path_or_uri);
  auto asset = get_asset(assets, path);
  AssetResponse response;
  if (!asset) {
    // Logged before the message is moved into the body. This response carries no extra headers.
    logger()->error(asset.error().message);
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"},
                        {"Access-Control-Allow-Origin", std::string(window_origin)}};
    response.body = std::move(asset.error().message);
    return response;
  }
  // The type is worked out from the bytes and the requested path, not the key that matched, and
  // must be computed before the bytes are moved into the body.
  response.headers = {{"Access-Control-Allow-Origin", std::string(window_origin)},
                      {"Content-Type", asset_mime_type(asset->bytes, path)}};
  // Appended, not merged: an extra header with a name already set above adds a second entry.
  for (const auto& [name, value] : extra_headers) response.headers.emplace_back(name, value);
  response.body = std::move(asset->bytes);
  return response;
}

}  // namespace ombrel::protocol

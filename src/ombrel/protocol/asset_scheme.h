// The application's own URI scheme ("ombrel"): serves the compiled-in assets of the build-time
// context at "ombrel://localhost". Pure functions of the assets and the request; any thread
// (the toolkit calls it on the main thread). Failures are responses: a path with no asset and
// no index page gives status 500 with "asset not found: {}".
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ombrel/base/result.h"
#include "ombrel/config/config.h"

namespace ombrel::protocol {

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::string body;
};

struct Asset {
  std::string key;    // the key it was found under, after the fallbacks
  std::string bytes;  // decompressed; text with invalid UTF-8 replaced for ".html" keys
};

// The decoded request path that lookups and the type choice use: no trailing "/", percent-
// decoded as UTF-8, no leading "/", "index.html" for the root. Takes a path or a whole URI.
std::string asset_path(std::string_view request_path_or_uri);

// Looks `path` up, then `path`.html, `path`/index.html and index.html, logging each fallback.
[[nodiscard]] Result<Asset> get_asset(const config::Assets& assets, std::string_view path);

// The scheme's answer for one request. `window_origin` goes to Access-Control-Allow-Origin;
// `extra_headers` are the configuration's additional response headers.
AssetResponse serve_asset(const config::Assets& assets, std::string_view request_path_or_uri,
                          std::string_view window_origin,
                          const std::map<std::string, std::string>& extra_headers = {});

}  // namespace ombrel::protocol

// What a page may ask the user for, by the names the stored answers use. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ombrel/platform/browser_handler.h"

namespace ombrel::browser {

// The toolkit reports requests in these terms (platform/browser_handler.h).
using platform::Permission;

// One request as the engine raised it: which permission, for which origin, in a window whose
// top-level document has `top_origin`. Origins are serialised ("https://host[:port]"); for
// storage access, `origin` is the embedded site's.
struct PermissionRequest {
  Permission permission = Permission::Notifications;
  std::string origin;
  std::string top_origin;
};

std::string_view permission_name(Permission permission);
std::optional<Permission> permission_from_name(std::string_view name);

// The serialised origin of an http(s) URL; nothing for any other URL.
std::optional<std::string> origin_of(std::string_view url);
// The site an http(s) URL belongs to, as the user reads it: host and port ("app.example:8443").
std::optional<std::string> site_of(std::string_view url);

}  // namespace ombrel::browser

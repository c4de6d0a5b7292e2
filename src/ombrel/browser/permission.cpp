/*
 * Maps permissions to stored names and back through one table, and reduces URLs to the origin or
 * site that the permission and download rules compare and show. site_of builds on origin_of, so
 * both accept the same URLs.
 */
#include "ombrel/browser/permission.h"

#include <array>
#include <utility>

#include "ombrel/web/url.h"

namespace ombrel::browser {
namespace {

// Changing a name here loses the answers already stored under the old one, because the store's
// parse skips names it does not find.
constexpr std::array<std::pair<Permission, std::string_view>, 10> kNames{{
    {Permission::Notifications, "notifications"},
    {Permission::Geolocation, "geolocation"},
    {Permission::Camera, "camera"},
    {Permission::Microphone, "microphone"},
    {Permission::CameraAndMicrophone, "camera-and-microphone"},
    {Permission::ScreenCapture, "screen-capture"},
    {Permission::ClipboardRead, "clipboard-read"},
    {Permission::PointerLock, "pointer-lock"},
    {Permission::ProtectedMedia, "protected-media"},
    {Permission::StorageAccess, "storage-access"},
}};

}  // namespace

std::string_view permission_name(Permission permission) {
  for (const auto& [value, name] : kNames) {
    if (value == permission) return name;
  }
  return {};
}

std::optional<Permission> permission_from_name(std::string_view name) {
  for (const auto& [value, known] : kNames) {
    if (known == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string> origin_of(std::string_view url) {
  auto parsed = web::Url::parse(url);
  if (!parsed) return std::nullopt;
  if (parsed->scheme() != "https" && parsed->scheme() != "http") return std::nullopt;
  return parsed->origin();
}

std::optional<std::string> site_of(std::string_view url) {
  auto origin = origin_of(url);
  if (origin) origin->erase(0, origin->find("://") + 3);
  return origin;
}

}  // namespace ombrel::browser

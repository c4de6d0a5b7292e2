/*
 * Turns a permission request into allow, deny or ask, and records what the user says. decide
 * checks the origins first and looks at the stored answers after that; answer calls decide again,
 * so a reply counts just where the outcome was to ask. A request for camera and microphone
 * together has no entry of its own: it is read from and written to the two single ones.
 */
#include "ombrel/browser/permission_policy.h"

#include "ombrel/base/format.h"
#include "ombrel/base/log.h"
#include "ombrel/i18n/translate.h"

namespace ombrel::browser {
namespace {

bool is_web_origin(const std::string& origin) {
  return origin.starts_with("https://") || origin.starts_with("http://");
}

// A denial wins even over a missing answer: denied and unanswered gives false, while allowed and
// unanswered gives nothing, so the user is asked.
std::optional<bool> both(std::optional<bool> a, std::optional<bool> b) {
  if (a == false || b == false) return false;
  if (a && b) return true;
  return std::nullopt;
}

}  // namespace

PermissionPolicy::PermissionPolicy(std::string store_path) : m_store(std::move(store_path)) {}

Decision PermissionPolicy::decide(const PermissionRequest& request) const {
  if (!is_web_origin(request.origin) || !is_web_origin(request.top_origin)) return Decision::Deny;
  // Storage access is asked for by an embedded site, by nature not the top-level one.
  const bool embedded = request.permission == Permission::StorageAccess;
  // The two tests must agree: a camera request with equal origins gives false != false and passes,
  // while storage access with equal origins gives false != true and is denied.
  if ((request.origin != request.top_origin) != embedded) return Decision::Deny;
  std::optional<bool> stored;
  if (request.permission == Permission::CameraAndMicrophone) {
    stored = both(m_store.answer(request.origin, Permission::Camera),
                  m_store.answer(request.origin, Permission::Microphone));
  } else {
    stored = m_store.answer(request.origin, request.permission);
  }
  if (!stored) return Decision::Ask;
  return *stored ? Decision::Allow : Decision::Deny;
}

void PermissionPolicy::answer(const PermissionRequest& request, bool allowed) {
  if (decide(request) != Decision::Ask) return;  // only what was asked is kept
  std::vector<Permission> kept{request.permission};
  if (request.permission == Permission::CameraAndMicrophone) {
    // Stored as two answers, so a later request for the camera alone finds one; a joint reply also
    // replaces a single answer given before.
    kept = {Permission::Camera, Permission::Microphone};
  }
  // The answer holds for this run even when it cannot be written; the store logged why.
  (void)m_store.remember(request.origin, kept, allowed);
}

std::vector<std::string> PermissionPolicy::origins(Permission permission, bool allowed) const {
  return m_store.origins(permission, allowed);
}

std::string PermissionPolicy::prompt_text(const PermissionRequest& request) {
  const std::string host = site_of(request.origin).value_or(request.origin);
  // The {} stays in the translated text and is filled in after the lookup, so one translation
  // serves all hosts.
  const char* text = "";
  switch (request.permission) {
    case Permission::Notifications:
      text = i18n::tr("{} wants to show notifications");
      break;
    case Permission::Geolocation:
      text = i18n::tr("{} wants to know your location");
      break;
    case Permission::Camera:
      text = i18n::tr("{} wants to use your camera");
      break;
    case Permission::Microphone:
      text = i18n::tr("{} wants to use your microphone");
      break;
    case Permission::CameraAndMicrophone:
      text = i18n::tr("{} wants to use your camera and microphone");
      break;
    case Permission::ScreenCapture:
      text = i18n::tr("{} wants to share your screen");
      break;
    case Permission::ClipboardRead:
      text = i18n::tr("{} wants to see text and images copied to the clipboard");
      break;
    case Permission::PointerLock:
      text = i18n::tr("{} wants to hide and lock your pointer");
      break;
    case Permission::ProtectedMedia:
      text = i18n::tr("{} wants to play protected content");
      break;
    case Permission::StorageAccess:
      text = i18n::tr("{} wants to use its cookies and data inside another site");
      break;
  }
  return format(text, host);
}

}  // namespace ombrel::browser

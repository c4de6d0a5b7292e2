#include "ombrel/browser/browser.h"

#include <cstdio>

#include "ombrel/base/log.h"
#include "ombrel/browser/download_file.h"

namespace ombrel::browser {
namespace {

auto logger() { return log::get("ombrel::browser::downloads"); }

// In the policy's terms: the origins of the page and of whoever asks.
PermissionRequest resolved(const platform::PermissionRequest& request) {
  const auto top_origin = origin_of(request.page_url).value_or("");
  return {request.permission, request.origin.value_or(top_origin), top_origin};
}

}  // namespace

Browser::Browser(BrowserFiles files)
    : m_download_directory(std::move(files.download_directory)),
      m_permissions(std::move(files.permission_store)) {}

platform::PermissionDecision Browser::decide_permission(
    const platform::PermissionRequest& request) {
  return m_permissions.decide(resolved(request));
}

void Browser::answer_permission(const platform::PermissionRequest& request, bool allowed) {
  m_permissions.answer(resolved(request), allowed);
}

std::string Browser::permission_prompt(const platform::PermissionRequest& request) {
  return PermissionPolicy::prompt_text(resolved(request));
}

std::optional<Permission> Browser::permission_named(std::string_view name) {
  return permission_from_name(name);
}

std::vector<std::string> Browser::permission_origins(Permission permission, bool allowed) {
  return m_permissions.origins(permission, allowed);
}

bool Browser::allow_download(const DownloadStart& start) {
  const auto verdict = download_verdict(start);
  if (verdict == DownloadVerdict::Allowed) return true;
  std::fprintf(stderr, "%s\n", refusal_text(verdict, start.page_url).c_str());
  return false;
}

Result<std::optional<std::string>> Browser::download_destination(std::string_view suggested_name) {
  if (m_download_directory.empty()) return std::nullopt;
  auto path = reserve_download_file(m_download_directory, suggested_name);
  if (!path) {
    logger()->warn("{} in {}", path.error().message, m_download_directory);
    return tl::unexpected(path.error());
  }
  return std::optional<std::string>(std::move(*path));
}

std::string Browser::site_of(const std::string& url) { return browser::site_of(url).value_or(""); }

}  // namespace ombrel::browser

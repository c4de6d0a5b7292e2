// The program's answers to the toolkit's browser questions (platform/browser_handler.h):
// permissions by the policy of permission_policy.h, downloads by the rules of download_rule.h
// into files reserved as download_file.h says, texts in the user's language (i18n/). Main
// thread, as the toolkit calls it.
#pragma once

#include "ombrel/browser/browser_files.h"
#include "ombrel/browser/download_rule.h"
#include "ombrel/browser/permission_policy.h"
#include "ombrel/platform/browser_handler.h"

namespace ombrel::browser {

class Browser final : public platform::BrowserHandler {
 public:
  explicit Browser(BrowserFiles files);

  // Permissions and downloads (browser.cpp).
  platform::PermissionDecision decide_permission(
      const platform::PermissionRequest& request) override;
  void answer_permission(const platform::PermissionRequest& request, bool allowed) override;
  std::string permission_prompt(const platform::PermissionRequest& request) override;
  std::optional<Permission> permission_named(std::string_view name) override;
  std::vector<std::string> permission_origins(Permission permission, bool allowed) override;
  bool allow_download(const DownloadStart& start) override;
  Result<std::optional<std::string>> download_destination(std::string_view suggested_name) override;
  std::string site_of(const std::string& url) override;

  // Texts and languages (browser_texts.cpp).
  std::string text(platform::BrowserText text) override;
  std::vector<std::string> preferred_languages(
      const std::vector<std::string>& user_languages) override;
  std::vector<std::string> spelling_languages(const std::vector<std::string>& user_languages,
                                              const std::vector<std::string>& installed) override;

 private:
  std::string m_download_directory;
  PermissionPolicy m_permissions;
};

}  // namespace ombrel::browser

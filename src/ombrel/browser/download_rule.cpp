/*
 * Judges a download by a chain of tests in which the first match decides, then words the refusal
 * for the page's site.
 */
#include "ombrel/browser/download_rule.h"

#include "ombrel/base/format.h"
#include "ombrel/browser/permission.h"

namespace ombrel::browser {
namespace {

// A blob: URL belongs to the origin that made it.
std::optional<std::string> origin_behind(std::string_view url) {
  if (url.starts_with("blob:")) url.remove_prefix(5);
  return origin_of(url);
}

}  // namespace

DownloadVerdict download_verdict(const DownloadStart& start) {
  if (!start.user_action) return DownloadVerdict::NoUserAction;
  if (start.main_frame == true) return DownloadVerdict::Allowed;
  // A data: URL has no http(s) origin, so the comparison below would refuse it.
  if (!start.main_frame && start.url.starts_with("data:")) return DownloadVerdict::Allowed;
  const auto origin = origin_behind(start.url);
  // Testing origin first keeps two URLs without an origin from counting as equal.
  if (origin && origin == origin_of(start.page_url)) return DownloadVerdict::Allowed;
  return DownloadVerdict::OtherSiteFrame;
}

std::string refusal_text(DownloadVerdict verdict, std::string_view page_url) {
  // A page without an http(s) origin, such as about:blank, is named "a page".
  const std::string site = site_of(page_url).value_or("a page");
  switch (verdict) {
    case DownloadVerdict::NoUserAction:
      return format(kDownloadWithoutUserAction, site);
    case DownloadVerdict::OtherSiteFrame:
      return format(kDownloadFromOtherSite, site);
    case DownloadVerdict::Allowed:
      break;
  }
  return {};
}

}  // namespace ombrel::browser

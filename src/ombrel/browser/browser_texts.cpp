#include "ombrel/browser/browser.h"
#include "ombrel/i18n/language.h"
#include "ombrel/i18n/translate.h"

namespace ombrel::browser {

std::string Browser::text(platform::BrowserText text) {
  using platform::BrowserText;
  switch (text) {
    case BrowserText::PromptDeny:
      return i18n::tr("_Deny");
    case BrowserText::PromptAllow:
      return i18n::tr("_Allow");
    case BrowserText::DownloadingFile:
      return i18n::tr("Downloading {}");
    case BrowserText::DownloadingFiles:
      return i18n::tr("Downloading {} files");
    case BrowserText::DownloadFinished:
      return i18n::tr("Download finished");
    case BrowserText::DownloadFailed:
      return i18n::tr("Download failed");
    case BrowserText::OpenDownload:
      return i18n::tr("Open");
    case BrowserText::ShowDownloadInFolder:
      return i18n::tr("Show in Folder");
    case BrowserText::FindInPage:
      return i18n::tr("Find in page");
    case BrowserText::NoMatches:
      return i18n::tr("No matches");
    case BrowserText::PreviousMatch:
      return i18n::tr("Previous match");
    case BrowserText::NextMatch:
      return i18n::tr("Next match");
    case BrowserText::CloseFindBar:
      return i18n::tr("Close");
  }
  return {};
}

std::vector<std::string> Browser::preferred_languages(
    const std::vector<std::string>& user_languages) {
  return i18n::preferred_languages(user_languages);
}

std::vector<std::string> Browser::spelling_languages(const std::vector<std::string>& user_languages,
                                                     const std::vector<std::string>& installed) {
  return i18n::spelling_languages(user_languages, installed);
}

}  // namespace ombrel::browser

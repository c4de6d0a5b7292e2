#include "ombrel/browser/download_rule.h"

#include <gmock/gmock.h>

namespace ombrel::browser {
namespace {

constexpr auto kPage = "https://app.example/home";

TEST(DownloadVerdict, OnlyWhatTheUserStartedInThePageOrItsOwnFrames) {
  struct Case {
    const char* url;
    bool user_action;
    std::optional<bool> main_frame;
    DownloadVerdict verdict;
  };
  using enum DownloadVerdict;
  const std::vector<Case> cases{
      // A link the user clicked, on any site, as a browser tab downloads it.
      {"https://cdn.example/report.pdf", true, true, Allowed},
      {"https://app.example/report.pdf", true, std::nullopt, Allowed},
      {"blob:https://app.example/5a1d", true, std::nullopt, Allowed},
      {"data:text/csv,a,b", true, std::nullopt, Allowed},
      // A frame of the page's own origin.
      {"https://app.example/export.csv", true, false, Allowed},
      // Without a user action, wherever it comes from.
      {"https://app.example/report.pdf", false, true, NoUserAction},
      {"blob:https://app.example/5a1d", false, std::nullopt, NoUserAction},
      {"data:text/plain,x", false, std::nullopt, NoUserAction},
      // A frame of another site, even with the user's click.
      {"https://ads.example/setup.sh", true, false, OtherSiteFrame},
      {"https://ads.example/setup.sh", true, std::nullopt, OtherSiteFrame},
      {"blob:https://ads.example/5a1d", true, std::nullopt, OtherSiteFrame},
      {"http://app.example/report.pdf", true, false, OtherSiteFrame},
      {"data:text/plain,x", true, false, OtherSiteFrame},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_verdict({c.url, kPage, c.user_action, c.main_frame}), c.verdict)
        << c.url << " " << c.user_action;
  }
}

TEST(DownloadVerdict, TheRefusalNamesThePagesSite) {
  EXPECT_EQ(refusal_text(DownloadVerdict::NoUserAction, "https://app.example:8443/home"),
            "A download that app.example:8443 started without a user action was refused");
  EXPECT_EQ(refusal_text(DownloadVerdict::OtherSiteFrame, kPage),
            "A download that a frame of another site started inside app.example was refused");
}

}  // namespace
}  // namespace ombrel::browser

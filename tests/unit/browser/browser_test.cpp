/*
 * Checks how a Browser decides permission requests and names downloaded files. Permission answers
 * are remembered by origin, and downloads are reserved as real files in a scratch folder, so a
 * later call depends on what earlier calls left behind.
 */
#include "ombrel/browser/browser.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>

namespace ombrel::browser {
namespace {

namespace fs = std::filesystem;
using platform::PermissionDecision;

// Clears what an earlier run may have left but does not create the folder, so the download test
// also shows that the browser creates it.
fs::path scratch(const std::string& name) {
  auto path = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(path);
  return path;
}

TEST(Browser, TheToolkitsRequestsAreThePagesOriginsUnlessAnotherOriginAsks) {
  Browser browser({});
  const std::string page = "https://app.example/inbox?id=3#top";
  // Without an origin the request counts as the page's own; its path, query and fragment play no
  // part in the decision or the prompt.
  const platform::PermissionRequest own{Permission::Geolocation, page, std::nullopt};
  EXPECT_EQ(browser.decide_permission(own), PermissionDecision::Ask);
  EXPECT_EQ(browser.permission_prompt(own), "app.example wants to know your location");
  // A frame's query or an embedded site speaks for another origin; one the engine could not
  // name speaks for none.
  for (const char* origin : {"https://ads.example", ""}) {
    EXPECT_EQ(browser.decide_permission({Permission::Geolocation, page, origin}),
              PermissionDecision::Deny)
        << origin;
  }
  EXPECT_EQ(browser.decide_permission({Permission::Geolocation, page, "https://app.example"}),
            PermissionDecision::Ask);
  browser.answer_permission(own, true);
  // Kept for the origin, whichever of its pages asks next.
  EXPECT_EQ(browser.decide_permission(
                {Permission::Geolocation, "https://app.example/settings", std::nullopt}),
            PermissionDecision::Allow);
  EXPECT_THAT(browser.permission_origins(Permission::Geolocation, true),
              ::testing::ElementsAre("https://app.example"));
}

TEST(Browser, ADownloadGetsAReservedFileInTheFolderOrTheEnginesChoiceWithoutOne) {
  const auto engines_choice = Browser({}).download_destination("report.pdf");
  ASSERT_TRUE(engines_choice);
  // The outer optional says the download may go ahead, the inner empty one that the engine picks
  // the place.
  EXPECT_EQ(*engines_choice, std::nullopt);
  const auto folder = scratch("browser-downloads");
  Browser browser({"", folder.string()});
  // The "../" is dropped, so the file stays inside the folder. Its name is then taken, which gives
  // the second call "report (1).pdf".
  const auto first = browser.download_destination("../report.pdf");
  const auto second = browser.download_destination("report.pdf");
  ASSERT_TRUE(first && *first && second && *second);
  EXPECT_EQ(**first, (folder / "report.pdf").string());
  EXPECT_EQ(**second, (folder / "report (1).pdf").string());
  EXPECT_TRUE(fs::exists(**second));
  // Only what the user started in the page is allowed.
  EXPECT_FALSE(
      browser.allow_download({"https://app.example/a.pdf", "https://app.example/", false, true}));
  EXPECT_TRUE(
      browser.allow_download({"https://app.example/a.pdf", "https://app.example/", true, true}));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace ombrel::browser

#include "ombrel/manager/webview_recovery.h"

#include <gmock/gmock.h>

#include <chrono>
#include <string>

#include "support/test_app.h"

namespace ombrel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TestApp;
using namespace std::chrono_literals;

const std::string kHome = "https://app.varnek.io/home";

// The loads and failure pages the core asked of the web view since `from`, as text.
std::vector<std::string> asked(TestApp& app, const Webview& webview, std::size_t from = 0) {
  std::vector<std::string> out;
  const auto& changes = app.toolkit().webviews().at(*webview.native()).changes;
  for (std::size_t i = from; i < changes.size(); ++i) {
    if (const auto* load = std::get_if<platform::webview_change::Load>(&changes[i])) {
      out.push_back("load " + load->url);
    } else if (const auto* page = std::get_if<platform::webview_change::AlternatePage>(&changes[i])) {
      const bool crashed = page->html.find("stopped responding") != std::string::npos;
      const bool network = page->html.find("Cannot connect") != std::string::npos;
      out.push_back(std::string(crashed ? "crashed" : network ? "offline" : "other") + " page " +
                    page->url);
    }
  }
  return out;
}

// The engine loads the page it was given: its three load events.
void show_page(const platform::WebviewAttributes& attributes) {
  for (auto event : {platform::PageLoadEvent::Started, platform::PageLoadEvent::Committed,
                     platform::PageLoadEvent::Finished}) {
    attributes.page_load_handler(kHome, event);
  }
}

TEST(WebviewRecovery, AFailedLoadShowsTheFailurePageAndRetriesItsAddressUntilItLoads) {
  TestApp app;
  auto main = app.open("main");
  const auto& attributes = app.attributes(*main);
  const auto documents = main->document();

  EXPECT_TRUE(attributes.load_failure_handler(kHome, platform::LoadError::HostNotFound));
  EXPECT_THAT(asked(app, *main), ElementsAre("offline page " + kHome));
  EXPECT_THAT(app.toolkit().delays(), ElementsAre(2000ms));
  // The failure page's own load is not the site's: no new document, no plugin hook.
  show_page(attributes);
  EXPECT_EQ(main->document(), documents);

  app.toolkit().fire_delayed();
  app.toolkit().drain();
  EXPECT_THAT(asked(app, *main), ElementsAre("offline page " + kHome, "load " + kHome));
  // Failing again waits longer; connectivity coming back retries at once, and the timer that
  // was set then finds the retry done.
  attributes.page_load_handler(kHome, platform::PageLoadEvent::Started);
  EXPECT_TRUE(attributes.load_failure_handler(kHome, platform::LoadError::TimedOut));
  EXPECT_THAT(app.toolkit().delays(), ElementsAre(4000ms));
  show_page(attributes);
  attributes.connectivity_handler();
  app.toolkit().fire_delayed();
  app.toolkit().drain();
  EXPECT_THAT(asked(app, *main, 2), ElementsAre("offline page " + kHome, "load " + kHome));

  // A load that is not the network's failure stays the engine's; a certificate gets its page
  // and no retry.
  EXPECT_FALSE(attributes.load_failure_handler(kHome, platform::LoadError::Cancelled));
  EXPECT_TRUE(attributes.load_failure_handler(kHome, platform::LoadError::Certificate));
  EXPECT_THAT(app.toolkit().delays(), ElementsAre());
  show_page(attributes);
  EXPECT_EQ(main->document(), documents);
}

TEST(WebviewRecovery, ADeadWebProcessGetsItsPageAgainUntilItKeepsDying) {
  TestApp app;
  auto main = app.open("main");
  const auto& attributes = app.attributes(*main);
  for (int death = 0; death < 3; ++death) {
    attributes.web_process_handler(platform::WebProcessEnd::Crashed, kHome);
  }
  EXPECT_THAT(asked(app, *main), ElementsAre("load " + kHome, "load " + kHome, "load " + kHome));
  attributes.web_process_handler(platform::WebProcessEnd::OutOfMemory, kHome);
  EXPECT_THAT(asked(app, *main, 3), ElementsAre("crashed page " + kHome));
  EXPECT_THAT(app.toolkit().delays(), ElementsAre());
}

}  // namespace
}  // namespace ombrel

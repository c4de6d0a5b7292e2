// The open command as pages reach it: through the ipc scheme, the permission check of the
// product's grants and the shell plugin's command table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_app.h"
#include "plugins/shell/plugin.h"
#include "shell/recording_openers.h"
#include "support/matchers.h"

namespace ombrel::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ombrel::testing::TestApp;
using ombrel::testing::kServiceOrigin;

// Joins the recording openers to an application that carries the shell plugin. A call can then be
// followed from the page's request to the started program, and both the reply and the opener's
// record can be checked.
class OpenCommand : public testing::RecordingOpeners {
 protected:
  void SetUp() override {
    // This override hides the base SetUp, so it has to be called by name or the fixture underneath
    // would stay unprepared.
    RecordingOpeners::SetUp();
    auto plugin = build_plugin();
    ASSERT_THAT(plugin, IsOk());
    m_app = std::make_unique<TestApp>(ombrel::testing::product_context_json(),
                                     std::vector<std::shared_ptr<Plugin>>{*plugin});
    m_main = m_app->open("main");
    ASSERT_NE(m_main, nullptr);
  }

  std::unique_ptr<TestApp> m_app;
  // Declared after m_app, so this reference is released before the application is destroyed.
  std::shared_ptr<Webview> m_main;
};

TEST_F(OpenCommand, ServicePageOpensAllowedLinks) {
  EXPECT_EQ(m_app->call(*m_main, kServiceOrigin, "plugin:shell|open",
                        {{"path", "https://example.com/a?b=1"}}),
            "ok null");
  const auto lines = record("xdg-open");
  ASSERT_FALSE(lines.empty()) << "opener did not run";
  EXPECT_EQ(lines[0], "arg=https://example.com/a?b=1");

  // The program name is read without regard to case, so FireFox starts the opener recorded as
  // firefox.
  EXPECT_EQ(m_app->call(*m_main, kServiceOrigin, "plugin:shell|open",
                        {{"path", "mailto:someone"}, {"with", "FireFox"}}),
            "ok null");
  const auto named = record("firefox");
  ASSERT_FALSE(named.empty());
  EXPECT_EQ(named[0], "arg=mailto:someone");
}

TEST_F(OpenCommand, RefusalsReachThePage) {
  const std::string denied = R"(error "Command plugin:shell|open not allowed by ACL")";
  auto other = m_app->open("other");
  ASSERT_NE(other, nullptr);
  struct Case {
    // Borrowed from m_main and other, which both outlive the table.
    const Webview* webview;
    std::string_view origin;
    Json payload;
    std::string reply;
  };
  // The first three cases stop at the permission check: a foreign host, plain http, and a webview
  // other than main. The others get past it and fail on the path expression, an unknown program or
  // a missing path. The reply carries the message as a JSON string, so the backslashes of the
  // expression appear doubled.
  const Case cases[] = {
      {m_main.get(), "https://evil.example", {{"path", "https://example.com"}}, denied},
      {m_main.get(), "http://app.varnek.io", {{"path", "https://example.com"}}, denied},
      {other.get(), kServiceOrigin, {{"path", "https://example.com"}}, denied},
      {m_main.get(),
       kServiceOrigin,
       {{"path", "file:///etc/passwd"}},
       R"(error "Scoped command argument at position 0 was found, but failed regex validation ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+")"},
      {m_main.get(),
       kServiceOrigin,
       {{"path", "https://example.com"}, {"with", "edge"}},
       R"(error "invalid args `with` for command `open`: unknown program edge")"},
      {m_main.get(),
       kServiceOrigin,
       {{"with", "safari"}},
       R"(error "invalid args `path` for command `open`: command open missing required key path")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m_app->call(*c.webview, c.origin, "plugin:shell|open", c.payload), c.reply)
        << c.origin << " " << c.payload;
  }
  // An opener started by mistake would need a moment to leave its record, so the files are looked
  // for after a pause.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(m_dir / "xdg-open")) << "a refused call started the opener";
  EXPECT_FALSE(fs::exists(m_dir / "firefox"));
}

}  // namespace
}  // namespace ombrel::shell

/*
 * Drives OpenScope and the program helpers directly, without an application or a web view. A scope
 * is built from a JSON configuration by from_config, which is where a malformed value or
 * expression is reported; check then holds one path against the resulting expression. In these
 * tests open is called just on a switched-off scope, so it ends in a refusal. For programs,
 * parse_program turns a name into a Program, and opener_command takes the platform as a value, so
 * both platforms' argument lists are checked on one host.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "ombrel/base/log.h"
#include "plugins/shell/program.h"
#include "plugins/shell/open_scope.h"
#include "support/matchers.h"

namespace ombrel::shell {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The expression is spelled out rather than taken from kDefaultOpenExpression, so a change to that
// constant alone fails the test.
const std::string kRefusedByDefault =
    R"(Scoped command argument at position 0 was found, but failed regex validation ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
// This pattern can match nothing: `^` wants the start of the text, but stands after literal
// characters.
const std::string kRefusedWhenOff =
    "Scoped command argument at position 0 was found, but failed regex validation ombrel^";

TEST(OpenScope, DefaultExpression) {
  struct Case {
    std::string_view path;
    bool accepted;
  };
  const Case cases[] = {
      {"https://ab", true},
      {"https://a", false},  // needs a character after the first word character
      {"mailto:ab", true},
      {"mailto:a", false},
      {"tel:12", true},
      {"http://example.com/a b?c#d", true},
      {"HTTPS://AB", false},  // case-sensitive
      {"file:///etc/hosts", false},
      {"/Applications", false},
      {"javascript:alert(1)", false},
      {" https://ab", false},
      {"", false},
  };
  // No configuration, an empty one and `open: true` must all give the same expression.
  for (const nlohmann::json& config :
       {nlohmann::json(), nlohmann::json::object(), nlohmann::json{{"open", true}}}) {
    auto scope = OpenScope::from_config(config);
    ASSERT_THAT(scope, IsOk()) << config;
    ASSERT_EQ(scope->expression(), std::string(kDefaultOpenExpression));
    for (const auto& c : cases) {
      if (c.accepted) {
        EXPECT_THAT(scope->check(c.path), IsOk()) << c.path;
      } else {
        EXPECT_THAT(scope->check(c.path), FailsWith(kRefusedByDefault)) << c.path;
      }
    }
  }
}

TEST(OpenScope, SwitchedOffRefusesEverythingAndWarnsEachTime) {
  std::ostringstream logged;
  log::set_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(logged));
  auto scope = OpenScope::from_config({{"open", false}});
  ASSERT_THAT(scope, IsOk());
  // Switched off, the scope reports no expression, though its refusals quote `ombrel^`.
  EXPECT_EQ(scope->expression(), std::nullopt);
  EXPECT_THAT(scope->check("https://example.com"), FailsWith(kRefusedWhenOff));
  EXPECT_THAT(scope->open("mailto:someone", std::nullopt), FailsWith(kRefusedWhenOff));
  // The sink refers to `logged` without owning it, so it is replaced while the stream is still
  // alive.
  log::set_sink(nullptr);

  const std::string text = logged.str();
  const std::string warning =
      "open() command called but the plugin configuration denies calls from JavaScript; set "
      "`ombrel.conf.json > plugins > shell > open` to true or a validation regex string";
  // The second search starts one character past the first hit, so it needs another copy of the
  // warning: check and open were each refused once.
  const auto first = text.find(warning);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find(warning, first + 1), std::string::npos) << "warned only once";
  EXPECT_THAT(text, HasSubstr("warn"));
}

TEST(OpenScope, ConfiguredExpressionMustMatchTheWholePath) {
  struct Case {
    std::string expression;
    std::string_view path;
    bool accepted;
  };
  const Case cases[] = {
      {"tel:[0-9]+", "tel:123", true},
      {"tel:[0-9]+", "tel:123x", false},
      {"tel:[0-9]+", "xtel:123", false},
      // Both branches of an alternation stay anchored.
      {"https://a\\.example/.*|mailto:.+", "mailto:x", true},
      {"https://a\\.example/.*|mailto:.+", "javascript:alert(1)//mailto:x", false},
      {"https://a\\.example/.*|mailto:.+", "https://a.example/p", true},
      {"https://a\\.example/.*|mailto:.+", "https://a.example/p\nfile:///x", false},
  };
  for (const auto& c : cases) {
    auto scope = OpenScope::from_config({{"open", c.expression}});
    ASSERT_THAT(scope, IsOk()) << c.expression;
    auto checked = scope->check(c.path);
    if (c.accepted) {
      EXPECT_THAT(checked, IsOk()) << c.expression << " / " << c.path;
    } else {
      // The group keeps both anchors on each branch. Without it `^` would bind to the first branch
      // and `$` to the last, and `javascript:alert(1)//mailto:x` would match by its tail. In the
      // newline case `.` stops at the line break and `$` must not match there.
      EXPECT_THAT(checked, FailsWith("Scoped command argument at position 0 was found, but "
                                     "failed regex validation ^(?:" +
                                     c.expression + ")$"))
          << c.path;
    }
  }
}

TEST(OpenScope, BadConfigurationFailsAtSetUp) {
  auto bad_regex = OpenScope::from_config({{"open", "tel:(["}});
  ASSERT_FALSE(bad_regex);
  EXPECT_THAT(bad_regex.error().message, StartsWith("invalid regex ^(?:tel:([)$: "));
  // What follows the prefix is the regex engine's own reason; its wording is left open, but it
  // must not be empty.
  EXPECT_GT(bad_regex.error().message.size(), std::string("invalid regex ^(?:tel:([)$: ").size());

  EXPECT_THAT(OpenScope::from_config({{"open", 1}}),
              FailsWith("data did not match any variant of untagged enum OpenConfig"));
  EXPECT_THAT(OpenScope::from_config(nlohmann::json::array()),
              FailsWith("invalid type: sequence, expected struct Config"));
}

TEST(Program, NamesAreReadWithoutRegardToCase) {
  struct Case {
    std::string_view name;
    std::string_view application;
  };
  const Case cases[] = {
      {"SAFARI", "Safari"},   {"Google Chrome", "Google Chrome"}, {"chrome", "Google Chrome"},
      {"Firefox", "Firefox"}, {"xdg-open", "xdg-open"},           {"GIO", "gio"},
      {"wslview", "wslview"}, {"chromium", "Chromium"},
  };
  for (const auto& c : cases) {
    auto program = parse_program(c.name);
    ASSERT_THAT(program, IsOk()) << c.name;
    EXPECT_EQ(application_name(*program), c.application) << c.name;
  }
  // Only letter case is forgiven: a doubled space makes another name, and the refusal repeats the
  // name as it was given.
  EXPECT_THAT(parse_program("edge"), FailsWith("unknown program edge"));
  EXPECT_THAT(parse_program("Google  Chrome"), FailsWith("unknown program Google  Chrome"));
  EXPECT_THAT(parse_program(""), FailsWith("unknown program "));
}

TEST(Program, OpenerCommandPerPlatform) {
  using V = std::vector<std::string>;
  const std::string url = "https://app.example/x";
  EXPECT_EQ(opener_command(platform::kMacos, url, std::nullopt), (V{"/usr/bin/open", url}));
  // On macOS the program is an application name passed after the url with `-a`; on Linux it is an
  // executable that takes the opener's place.
  EXPECT_EQ(opener_command(platform::kMacos, url, Program::Chrome),
            (V{"/usr/bin/open", url, "-a", "Google Chrome"}));
  EXPECT_EQ(opener_command(platform::kLinux, url, std::nullopt), (V{"xdg-open", url}));
  EXPECT_EQ(opener_command(platform::kLinux, url, Program::Chrome), (V{"google-chrome", url}));
  EXPECT_EQ(opener_command(platform::kLinux, url, Program::Gio), (V{"gio", "open", url}));
  // Another platform's program is never looked up by its name here.
  for (auto other : {Program::Open, Program::Start, Program::Safari, Program::WslView}) {
    EXPECT_EQ(opener_command(platform::kLinux, url, other), (V{"xdg-open", url}));
  }
  EXPECT_EQ(opener_command(platform::kMacos, url, Program::Safari),
            (V{"/usr/bin/open", url, "-a", "Safari"}));
}

}  // namespace
}  // namespace ombrel::shell

/*
 * Checks how WindowConfig::from_json turns a JSON object into a window configuration: the
 * defaults, the accepted key spellings and value forms, and the exact error texts. Most tests go
 * through two helpers, parse() for input that must decode and error_of() for input that must not.
 * Others build the JSON in a loop over a table and call from_json directly, printing the case on
 * failure. Messages are compared word for word in most places, so rewording an error in the
 * decoder means changing the tables here. The tests share no state.
 */
#include "ombrel/config/window_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/matchers.h"

namespace ombrel::config {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Json::parse runs first, so `json` must be well-formed JSON; what is under test is the decoding
// after it. If decoding fails, the failure is recorded and a default WindowConfig returned, which
// lets the caller's further expectations run.
WindowConfig parse(const char* json) {
  auto config = WindowConfig::from_json(Json::parse(json));
  EXPECT_THAT(config, IsOk()) << json;
  return config ? *config : WindowConfig{};
}

// Input that decodes after all records a failure and gives an empty string, so error() is never
// read from a successful result.
std::string error_of(const char* json) {
  auto config = WindowConfig::from_json(Json::parse(json));
  EXPECT_FALSE(config) << json;
  return config ? std::string() : config.error().message;
}

TEST(WindowConfig, EmptyObjectGivesTheDocumentedDefaults) {
  WindowConfig config = parse("{}");
  EXPECT_EQ(config.label, "main");
  EXPECT_EQ(config.url, WebviewUrl(AppPath{"index.html"}));
  EXPECT_EQ(config.width, 800);
  EXPECT_EQ(config.height, 600);
  EXPECT_EQ(config.title, "Ombrel App");
  EXPECT_EQ(config.title_bar_style, TitleBarStyle::Visible);
  EXPECT_EQ(config.scroll_bar_style, ScrollBarStyle::Default);

  struct Flag {
    const char* name;
    // A pointer to member lets one loop read and write the flag of each row, so a new boolean
    // setting needs just one more row in the table.
    bool WindowConfig::*member;
    bool expected;
  };
  const Flag flags[] = {
      {"create", &WindowConfig::create, true},
      {"dragDropEnabled", &WindowConfig::drag_drop_enabled, true},
      {"center", &WindowConfig::center, false},
      {"resizable", &WindowConfig::resizable, true},
      {"maximizable", &WindowConfig::maximizable, true},
      {"minimizable", &WindowConfig::minimizable, true},
      {"closable", &WindowConfig::closable, true},
      {"fullscreen", &WindowConfig::fullscreen, false},
      {"focus", &WindowConfig::focus, true},
      {"focusable", &WindowConfig::focusable, true},
      {"transparent", &WindowConfig::transparent, false},
      {"maximized", &WindowConfig::maximized, false},
      {"visible", &WindowConfig::visible, true},
      {"decorations", &WindowConfig::decorations, true},
      {"alwaysOnBottom", &WindowConfig::always_on_bottom, false},
      {"alwaysOnTop", &WindowConfig::always_on_top, false},
      {"visibleOnAllWorkspaces", &WindowConfig::visible_on_all_workspaces, false},
      {"contentProtected", &WindowConfig::content_protected, false},
      {"skipTaskbar", &WindowConfig::skip_taskbar, false},
      {"hiddenTitle", &WindowConfig::hidden_title, false},
      {"acceptFirstMouse", &WindowConfig::accept_first_mouse, false},
      {"shadow", &WindowConfig::shadow, true},
      {"incognito", &WindowConfig::incognito, false},
      {"zoomHotkeysEnabled", &WindowConfig::zoom_hotkeys_enabled, false},
      {"browserExtensionsEnabled", &WindowConfig::browser_extensions_enabled, false},
      {"useHttpsScheme", &WindowConfig::use_https_scheme, false},
      {"javascriptDisabled", &WindowConfig::javascript_disabled, false},
      {"allowLinkPreview", &WindowConfig::allow_link_preview, true},
      {"disableInputAccessoryView", &WindowConfig::disable_input_accessory_view, false},
  };
  for (const Flag& flag : flags) {
    EXPECT_EQ(config.*flag.member, flag.expected) << flag.name;
    // Each flag is read under its own key: flipping it in JSON flips exactly that member.
    Json flipped = {{flag.name, !flag.expected}};
    auto changed = WindowConfig::from_json(flipped);
    ASSERT_THAT(changed, IsOk()) << flag.name;
    EXPECT_EQ((*changed).*flag.member, !flag.expected) << flag.name;
    (*changed).*flag.member = flag.expected;
    // With the flipped flag put back, the two configurations must be equal again. If a key also
    // set a second flag, say "maximizable" touching `minimizable`, that other member would still
    // differ here.
    EXPECT_EQ(*changed, config) << flag.name << " changed another member";
  }

  // Tests whether the optional members are present, not their values: a `devtools` holding false
  // would fail too. As one expression it does not say which member was set.
  EXPECT_FALSE(config.user_agent || config.x || config.y || config.min_width || config.min_height ||
               config.max_width || config.max_height || config.prevent_overflow ||
               config.window_classname || config.theme || config.traffic_light_position ||
               config.tabbing_identifier || config.additional_browser_args ||
               config.window_effects || config.parent || config.proxy_url || config.devtools ||
               config.background_color || config.background_throttling || config.data_directory ||
               config.data_store_identifier);
}

TEST(WindowConfig, ReadsAlternativeKeySpellings) {
  // This setting accepts a third spelling with underscores, which `min_width` below does not.
  for (const char* key : {"disableInputAccessoryView", "disable-input-accessory-view",
                          "disable_input_accessory_view"}) {
    Json json = {{key, true}};
    auto config = WindowConfig::from_json(json);
    ASSERT_THAT(config, IsOk()) << key;
    EXPECT_TRUE(config->disable_input_accessory_view) << key;
  }

  // Only the keys change to the hyphenated form. Enumerated values keep their own spelling, as in
  // "fluentOverlay". The three-digit colour gets alpha 255.
  WindowConfig kebab = parse(R"({"user-agent": "UA", "min-width": 900, "always-on-top": true,
      "title-bar-style": "overlay", "data-store-identifier": [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15],
      "scroll-bar-style": "fluentOverlay", "background-color": "#000"})");
  EXPECT_EQ(kebab.user_agent, "UA");
  EXPECT_EQ(kebab.min_width, 900);
  EXPECT_TRUE(kebab.always_on_top);
  EXPECT_EQ(kebab.title_bar_style, TitleBarStyle::Overlay);
  ASSERT_TRUE(kebab.data_store_identifier);
  EXPECT_EQ((*kebab.data_store_identifier)[15], 15);
  EXPECT_EQ(kebab.scroll_bar_style, ScrollBarStyle::FluentOverlay);
  EXPECT_EQ(kebab.background_color, (Color{0, 0, 0, 255}));

  // Only the listed alternatives count; a key given twice is refused.
  EXPECT_FALSE(parse(R"({"min_width": 900})").min_width);
  // The two spellings are different JSON keys but name one field, so the second counts as a
  // duplicate. The message gives the camel case name, whichever spelling was used.
  EXPECT_EQ(error_of(R"({"userAgent": "a", "user-agent": "b"})"), "duplicate field `userAgent`");
}

TEST(WindowConfig, ClassifiesTheUrl) {
  // `json` holds the url value as JSON text with its own quotes, so it is parsed before being
  // placed under "url".
  struct Case {
    const char* json;
    WebviewUrl expected;
  };
  // http and https make an external URL, other schemes a custom protocol one, even "about:blank"
  // without slashes. Text without a scheme is an app path and keeps its leading slash if it has
  // one.
  const Case cases[] = {
      {R"("https://app.example.com/home")", ExternalUrl{"https://app.example.com/home"}},
      {R"("http://localhost:8080/")", ExternalUrl{"http://localhost:8080/"}},
      {R"("ombrel://localhost/index.html")", CustomProtocolUrl{"ombrel://localhost/index.html"}},
      {R"("about:blank")", CustomProtocolUrl{"about:blank"}},
      {R"("index.html")", AppPath{"index.html"}},
      {R"("/docs/page.html")", AppPath{"/docs/page.html"}},
  };
  for (const Case& c : cases) {
    Json json = {{"url", Json::parse(c.json)}};
    auto config = WindowConfig::from_json(json);
    ASSERT_THAT(config, IsOk()) << c.json;
    EXPECT_EQ(config->url, c.expected) << c.json;
  }
  // Unlike optional members such as `x`, url does not take null as absent.
  for (const char* bad : {R"({"url": 5})", R"({"url": null})", R"({"url": {"a": 1}})"}) {
    EXPECT_EQ(error_of(bad), "data did not match any variant of untagged enum WebviewUrl") << bad;
  }
}

TEST(WindowConfig, TitleBarStyleIgnoresCase) {
  struct Case {
    const char* text;
    TitleBarStyle expected;
  };
  // Unknown text is not an error here: "hidden" and the empty string fall back to Visible. A value
  // that isn't a string is still refused, as checked after the loop.
  const Case cases[] = {
      {"OVERLAY", TitleBarStyle::Overlay},         {"overlay", TitleBarStyle::Overlay},
      {"Transparent", TitleBarStyle::Transparent}, {"hidden", TitleBarStyle::Visible},
      {"visible", TitleBarStyle::Visible},         {"", TitleBarStyle::Visible},
  };
  for (const Case& c : cases) {
    Json json = {{"titleBarStyle", c.text}};
    auto config = WindowConfig::from_json(json);
    ASSERT_THAT(config, IsOk()) << c.text;
    EXPECT_EQ(config->title_bar_style, c.expected) << c.text;
  }
  EXPECT_EQ(error_of(R"({"titleBarStyle": true})"),
            "invalid type: boolean `true`, expected a string");
}

// The setting is either a boolean or an object with both width and height as non-negative
// integers. Any other shape gets one common message, without saying which part was wrong.
TEST(WindowConfig, ReadsPreventOverflowForms) {
  EXPECT_EQ(parse(R"({"preventOverflow": true})").prevent_overflow, PreventOverflowConfig(true));
  EXPECT_EQ(parse(R"({"prevent-overflow": false})").prevent_overflow, PreventOverflowConfig(false));
  EXPECT_EQ(parse(R"({"preventOverflow": {"width": 10, "height": 20}})").prevent_overflow,
            PreventOverflowConfig(PreventOverflowMargin{10, 20}));
  // The number 1 is not taken for true, and a fractional width such as 1.5 is refused, not
  // rounded.
  for (const char* bad : {R"({"preventOverflow": "yes"})", R"({"preventOverflow": 1})",
                          R"({"preventOverflow": {"width": 10}})",
                          R"({"preventOverflow": {"width": -1, "height": 0}})",
                          R"({"preventOverflow": {"width": 1.5, "height": 0}})"}) {
    EXPECT_EQ(error_of(bad),
              "data did not match any variant of untagged enum PreventOverflowConfig")
        << bad;
  }
}

TEST(WindowConfig, DataStoreIdentifierNeedsExactlySixteenBytes) {
  // Builds the setting as `count` copies of `value`, so the cases below can vary the length and
  // the byte range separately.
  auto ids = [](int count, int value) {
    return Json{{"dataStoreIdentifier", std::vector<int>(count, value)}};
  };
  auto ok = WindowConfig::from_json(ids(16, 255));
  ASSERT_THAT(ok, IsOk());
  EXPECT_EQ((*ok->data_store_identifier)[0], 255);
  // A short list is reported against the required 16, while a long one is reported as having too
  // many elements, hence the two wordings.
  EXPECT_THAT(WindowConfig::from_json(ids(15, 1)),
              FailsWith("invalid length 15, expected an array of length 16"));
  EXPECT_THAT(WindowConfig::from_json(ids(17, 1)),
              FailsWith("invalid length 17, expected fewer elements in array"));
  // The right length with a value one above the largest byte: 256 must be refused, not wrapped to
  // 0.
  EXPECT_THAT(WindowConfig::from_json(ids(16, 256)),
              FailsWith("invalid value: integer `256`, expected u8"));
  EXPECT_EQ(error_of(R"({"dataStoreIdentifier": "abc"})"),
            "invalid type: string \"abc\", expected an array of length 16");
}

TEST(WindowConfig, ReportsTypeMismatchesLikeAStrictDecoder) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"center": "x"})", "invalid type: string \"x\", expected a boolean"},
      {R"({"resizable": null})", "invalid type: null, expected a boolean"},
      {R"({"label": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"title": -2})", "invalid type: integer `-2`, expected a string"},
      {R"({"width": "wide"})", "invalid type: string \"wide\", expected f64"},
      {R"({"x": [1]})", "invalid type: sequence, expected f64"},
      {R"({"devtools": 1.5})", "invalid type: floating point `1.5`, expected a boolean"},
      {R"({"focus": 1.0})", "invalid type: floating point `1.0`, expected a boolean"},
      {R"({"userAgent": {}})", "invalid type: map, expected a string"},
      {R"({"visible": "a\"b\\c\n"})", R"(invalid type: string "a\"b\\c\n", expected a boolean)"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(WindowConfig::from_json(Json::parse(c.json)), FailsWith(c.message)) << c.json;
  }
  // The top-level value must be an object; an array is refused even before its contents could
  // matter.
  EXPECT_THAT(WindowConfig::from_json(Json::parse("[1, 2]")),
              FailsWith("invalid type: sequence, expected struct WindowConfig"));
  // Optional members accept null as absent; unknown members are ignored.
  WindowConfig config = parse(R"({"x": null, "theme": null, "somethingElse": 1})");
  EXPECT_FALSE(config.x);
  EXPECT_FALSE(config.theme);
}

TEST(WindowConfig, ReadsColours) {
  struct Case {
    const char* json;
    Color expected;
  };
  // Three hex digits are doubled, so f becomes 0xff; eight digits carry alpha in the last pair, so
  // 80 gives 0x80. The hash is optional and surrounding spaces are dropped. Arrays and objects may
  // leave out alpha, which then is 255.
  const Case cases[] = {
      {R"("#fff")", {255, 255, 255, 255}},
      {R"("0f0")", {0, 255, 0, 255}},
      {R"("  #102030  ")", {0x10, 0x20, 0x30, 255}},
      {R"("AaBbCc80")", {0xaa, 0xbb, 0xcc, 0x80}},
      {R"([0, 255, 0])", {0, 255, 0, 255}},
      {R"([1, 2, 3, 4])", {1, 2, 3, 4}},
      {R"({"red": 1, "green": 2, "blue": 3})", {1, 2, 3, 255}},
      {R"({"red": 1, "green": 2, "blue": 3, "alpha": 0})", {1, 2, 3, 0}},
  };
  for (const Case& c : cases) {
    Json json = {{"backgroundColor", Json::parse(c.json)}};
    auto config = WindowConfig::from_json(json);
    ASSERT_THAT(config, IsOk()) << c.json;
    EXPECT_EQ(config->background_color, c.expected) << c.json;
  }

  const std::string length_error(kHexColorLengthError);
  struct Bad {
    const char* json;
    std::string message;
  };
  // Text and other shapes fail differently. A string gets a specific reason: four digits are a
  // wrong length, while "#ggg" has an accepted length and fails on its digits. Numbers, arrays of
  // the wrong size or range, and incomplete objects share the general message.
  const Bad bad[] = {
      {R"("#0f08")", length_error},
      {R"("")", length_error},
      {R"("#ggg")", std::string(kHexColorDigitError)},
      {R"(5)", "data did not match any variant of untagged enum InnerColor"},
      {R"([1, 2])", "data did not match any variant of untagged enum InnerColor"},
      {R"([256, 0, 0])", "data did not match any variant of untagged enum InnerColor"},
      {R"([1, 2, 3, 4, 5])", "data did not match any variant of untagged enum InnerColor"},
      {R"({"red": 1, "green": 2})", "data did not match any variant of untagged enum InnerColor"},
  };
  for (const Bad& c : bad) {
    Json json = {{"backgroundColor", Json::parse(c.json)}};
    EXPECT_THAT(WindowConfig::from_json(json), FailsWith(c.message)) << c.json;
  }
}

TEST(WindowConfig, ReadsEnumeratedAndNestedValues) {
  WindowConfig config = parse(R"({
      "theme": "DARK", "backgroundThrottling": "suspend",
      "trafficLightPosition": {"x": 12, "y": 16.5},
      "windowEffects": {"effects": ["mica", "sidebar"], "state": "followsWindowActiveState",
                        "radius": 8, "color": [1, 2, 3]},
      "parent": "main", "dataDirectory": "/tmp/profile", "devtools": false})");
  EXPECT_EQ(config.theme, Theme::Dark);
  EXPECT_EQ(config.background_throttling, BackgroundThrottlingPolicy::Suspend);
  // Coordinates may be given as integers or fractions in the same object.
  EXPECT_EQ(config.traffic_light_position, (LogicalPosition{12, 16.5}));
  ASSERT_TRUE(config.window_effects);
  EXPECT_EQ(config.window_effects->effects,
            (std::vector<WindowEffect>{WindowEffect::Mica, WindowEffect::Sidebar}));
  EXPECT_EQ(config.window_effects->state, WindowEffectState::FollowsWindowActiveState);
  EXPECT_EQ(config.window_effects->radius, 8);
  // The nested colour follows the same rules as the background colour, so three components get
  // alpha 255.
  EXPECT_EQ(config.window_effects->color, (Color{1, 2, 3, 255}));
  EXPECT_EQ(config.parent, "main");
  EXPECT_EQ(config.data_directory, "/tmp/profile");
  EXPECT_EQ(config.devtools, false);

  // Any text but "dark" (in any case) is light.
  EXPECT_EQ(parse(R"({"theme": "blue"})").theme, Theme::Light);

  // Every effect name reads back as itself.
  for (int i = 0; i <= static_cast<int>(WindowEffect::Acrylic); ++i) {
    auto effect = static_cast<WindowEffect>(i);
    Json json = {{"windowEffects", {{"effects", {window_effect_name(effect)}}}}};
    auto read = WindowConfig::from_json(json);
    ASSERT_THAT(read, IsOk()) << window_effect_name(effect);
    // Position 0 is the single effect put into the list above; at() throws if the list came back
    // empty, which also fails the test.
    EXPECT_EQ(read->window_effects->effects.at(0), effect);
  }

  // Within windowEffects, `effects` is required, though its list may be empty: the "state" case
  // below gets past an empty one and fails on its own value.
  EXPECT_EQ(error_of(R"({"windowEffects": {}})"), "missing field `effects`");
  EXPECT_THAT(error_of(R"({"windowEffects": {"effects": ["glass"]}})"),
              StartsWith("unknown variant `glass`, expected one of `appearanceBased`, `light`"));
  EXPECT_THAT(error_of(R"({"windowEffects": {"effects": ["glass"]}})"),
              HasSubstr("`blur`, `acrylic`"));
  // With three or more names the message says "expected one of" and lists them. With two it joins
  // them with "or", as for scrollBarStyle below.
  EXPECT_EQ(error_of(R"({"windowEffects": {"effects": [], "state": "on"}})"),
            "unknown variant `on`, expected one of `followsWindowActiveState`, `active`, "
            "`inactive`");
  EXPECT_EQ(error_of(R"({"backgroundThrottling": "off"})"),
            "unknown variant `off`, expected one of `disabled`, `suspend`, `throttle`");
  EXPECT_EQ(error_of(R"({"scrollBarStyle": "thin"})"),
            "unknown variant `thin`, expected `default` or `fluentOverlay`");
  // The wrong type gets another message than the wrong name, and it says "string or map" where
  // most string settings say "a string".
  EXPECT_EQ(error_of(R"({"scrollBarStyle": 3})"),
            "invalid type: integer `3`, expected string or map");
  EXPECT_EQ(error_of(R"({"trafficLightPosition": {"x": 1}})"), "missing field `y`");
}

TEST(WindowConfig, ProxyUrlMustBeAnAbsoluteUrl) {
  EXPECT_EQ(parse(R"({"proxyUrl": "http://proxy.example:8080/"})").proxy_url,
            (AbsoluteUrl{"http://proxy.example:8080/"}));
  // Text without a scheme can't stand alone as a URL. The hyphenated key leads to the same check,
  // and a non-string value is reported as a type mismatch instead.
  EXPECT_EQ(error_of(R"({"proxy-url": "not a url"})"),
            "invalid value: string \"not a url\", expected relative URL without a base");
  EXPECT_EQ(error_of(R"({"proxyUrl": 8080})"),
            "invalid type: integer `8080`, expected a string representing an URL");
}

}  // namespace
}  // namespace ombrel::config

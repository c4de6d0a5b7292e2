#include "ombrel/config/window_config.h"

#include <cctype>
#include <utility>

#include "ombrel/web/url.h"
#include "ombrel/web/url_json.h"

namespace ombrel::config {

using namespace ombrel::json;
using json::decode;

namespace {

using W = WindowConfig;

// N must equal the number of entries. Too many entries do not compile, but too few do: the spare
// slots then hold an empty name and the enumerator with value 0, so an empty string would decode
// as that value.
template <class E, std::size_t N>
using Names = std::array<std::pair<std::string_view, E>, N>;

// Used in both directions: decoding goes from name to value, window_effect_name from value to
// name. An enumerator without a row here could not be decoded and would have an empty name. The
// names are also handed to the unknown-variant error in this order.
constexpr Names<WindowEffect, 27> kWindowEffects{{
    {"appearanceBased", WindowEffect::AppearanceBased},
    {"light", WindowEffect::Light},
    {"dark", WindowEffect::Dark},
    {"mediumLight", WindowEffect::MediumLight},
    {"ultraDark", WindowEffect::UltraDark},
    {"titlebar", WindowEffect::Titlebar},
    {"selection", WindowEffect::Selection},
    {"menu", WindowEffect::Menu},
    {"popover", WindowEffect::Popover},
    {"sidebar", WindowEffect::Sidebar},
    {"headerView", WindowEffect::HeaderView},
    {"sheet", WindowEffect::Sheet},
    {"windowBackground", WindowEffect::WindowBackground},
    {"hudWindow", WindowEffect::HudWindow},
    {"fullScreenUI", WindowEffect::FullScreenUI},
    {"tooltip", WindowEffect::Tooltip},
    {"contentBackground", WindowEffect::ContentBackground},
    {"underWindowBackground", WindowEffect::UnderWindowBackground},
    {"underPageBackground", WindowEffect::UnderPageBackground},
    {"mica", WindowEffect::Mica},
    {"micaDark", WindowEffect::MicaDark},
    {"micaLight", WindowEffect::MicaLight},
    {"tabbed", WindowEffect::Tabbed},
    {"tabbedDark", WindowEffect::TabbedDark},
    {"tabbedLight", WindowEffect::TabbedLight},
    {"blur", WindowEffect::Blur},
    {"acrylic", WindowEffect::Acrylic},
}};

// Compared exactly, unlike theme and title bar style: "active" decodes, while "Active" is an
// unknown variant.
constexpr Names<WindowEffectState, 3> kWindowEffectStates{{
    {"followsWindowActiveState", WindowEffectState::FollowsWindowActiveState},
    {"active", WindowEffectState::Active},
    {"inactive", WindowEffectState::Inactive},
}};

constexpr Names<BackgroundThrottlingPolicy, 3> kThrottlingPolicies{{
    {"disabled", BackgroundThrottlingPolicy::Disabled},
    {"suspend", BackgroundThrottlingPolicy::Suspend},
    {"throttle", BackgroundThrottlingPolicy::Throttle},
}};

constexpr Names<ScrollBarStyle, 2> kScrollBarStyles{{
    {"default", ScrollBarStyle::Default},
    {"fluentOverlay", ScrollBarStyle::FluentOverlay},
}};

std::string lower(std::string text) {
  // std::tolower is undefined for negative arguments other than EOF, and a byte above 127 is
  // negative where char is signed, hence the cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// No member is required, so an empty object is a valid window. Members are read in table order,
// not document order, so with two bad members the one listed earlier here is reported. The names
// in braces are alternative keys for the same member: giving both "userAgent" and "user-agent" is
// a duplicate-field error that names "userAgent". A member added to WindowConfig needs a row here,
// or its key is ignored as unknown.
const FieldTable<WindowConfig>& window_fields() {
  // The chain returns a reference to the temporary table, which dies at the end of this statement.
  // Plain auto moves the table out of it, where a reference would dangle. Keys are stored as
  // string views, so they must be literals or otherwise outlive the table. Initialization of a
  // local static is thread-safe.
  static const auto table =
      FieldTable<W>("WindowConfig")
          .field("label", &W::label)
          .field("create", &W::create)
          .field("url", &W::url)
          .field("userAgent", &W::user_agent, {"user-agent"})
          .field("dragDropEnabled", &W::drag_drop_enabled, {"drag-drop-enabled"})
          .field("center", &W::center)
          .field("x", &W::x)
          .field("y", &W::y)
          .field("width", &W::width)
          .field("height", &W::height)
          .field("minWidth", &W::min_width, {"min-width"})
          .field("minHeight", &W::min_height, {"min-height"})
          .field("maxWidth", &W::max_width, {"max-width"})
          .field("maxHeight", &W::max_height, {"max-height"})
          .field("preventOverflow", &W::prevent_overflow, {"prevent-overflow"})
          .field("resizable", &W::resizable)
          .field("maximizable", &W::maximizable)
          .field("minimizable", &W::minimizable)
          .field("closable", &W::closable)
          .field("title", &W::title)
          .field("fullscreen", &W::fullscreen)
          .field("focus", &W::focus)
          .field("focusable", &W::focusable)
          .field("transparent", &W::transparent)
          .field("maximized", &W::maximized)
          .field("visible", &W::visible)
          .field("decorations", &W::decorations)
          .field("alwaysOnBottom", &W::always_on_bottom, {"always-on-bottom"})
          .field("alwaysOnTop", &W::always_on_top, {"always-on-top"})
          .field("visibleOnAllWorkspaces", &W::visible_on_all_workspaces,
                 {"visible-on-all-workspaces"})
          .field("contentProtected", &W::content_protected, {"content-protected"})
          .field("skipTaskbar", &W::skip_taskbar, {"skip-taskbar"})
          .field("windowClassname", &W::window_classname)
          .field("theme", &W::theme)
          .field("titleBarStyle", &W::title_bar_style, {"title-bar-style"})
          .field("trafficLightPosition", &W::traffic_light_position, {"traffic-light-position"})
          .field("hiddenTitle", &W::hidden_title, {"hidden-title"})
          .field("acceptFirstMouse", &W::accept_first_mouse, {"accept-first-mouse"})
          .field("tabbingIdentifier", &W::tabbing_identifier, {"tabbing-identifier"})
          .field("additionalBrowserArgs", &W::additional_browser_args, {"additional-browser-args"})
          .field("shadow", &W::shadow)
          .field("windowEffects", &W::window_effects, {"window-effects"})
          .field("incognito", &W::incognito)
          .field("parent", &W::parent)
          .field("proxyUrl", &W::proxy_url, {"proxy-url"})
          .field("zoomHotkeysEnabled", &W::zoom_hotkeys_enabled, {"zoom-hotkeys-enabled"})
          .field("browserExtensionsEnabled", &W::browser_extensions_enabled,
                 {"browser-extensions-enabled"})
          .field("useHttpsScheme", &W::use_https_scheme, {"use-https-scheme"})
          .field("devtools", &W::devtools)
          .field("backgroundColor", &W::background_color, {"background-color"})
          .field("backgroundThrottling", &W::background_throttling, {"background-throttling"})
          .field("javascriptDisabled", &W::javascript_disabled, {"javascript-disabled"})
          .field("allowLinkPreview", &W::allow_link_preview, {"allow-link-preview"})
          .field("disableInputAccessoryView", &W::disable_input_accessory_view,
                 {"disable-input-accessory-view", "disable_input_accessory_view"})
          .field("dataDirectory", &W::data_directory, {"data-directory"})
          .field("dataStoreIdentifier", &W::data_store_identifier, {"data-store-identifier"})
          .field("scrollBarStyle", &W::scroll_bar_style, {"scroll-bar-style"});
  return table;
}

// Only the list itself is mandatory: {"effects": []} is accepted, {} fails with the missing field.
// One unknown effect name fails the whole list.
const FieldTable<WindowEffectsConfig>& effects_fields() {
  static const auto table = FieldTable<WindowEffectsConfig>("WindowEffectsConfig")
                                .required("effects", &WindowEffectsConfig::effects)
                                .field("state", &WindowEffectsConfig::state)
                                .field("radius", &WindowEffectsConfig::radius)
                                .field("color", &WindowEffectsConfig::color);
  return table;
}

// Both coordinates are required, so {"x": 10} fails on `y` instead of placing something at y = 0.
const FieldTable<LogicalPosition>& position_fields() {
  static const auto table = FieldTable<LogicalPosition>("LogicalPosition")
                                .required("x", &LogicalPosition::x)
                                .required("y", &LogicalPosition::y);
  return table;
}

// Both sides are required. The prevent-overflow decoder relies on this to refuse objects that are
// not a margin.
const FieldTable<PreventOverflowMargin>& margin_fields() {
  static const auto table = FieldTable<PreventOverflowMargin>("PreventOverflowMargin")
                                .required("width", &PreventOverflowMargin::width)
                                .required("height", &PreventOverflowMargin::height);
  return table;
}

}  // namespace

// Has no failure result: text the URL parser refuses, such as "index.html", becomes an application
// path and is kept exactly as given. Parsed URLs are stored in their serialized form, which may
// differ from the input text.
WebviewUrl classify_webview_url(std::string_view text) {
  auto url = web::Url::parse(text);
  if (!url) return AppPath{std::string(text)};
  if (url->scheme() == "http" || url->scheme() == "https") return ExternalUrl{url->href()};
  return CustomProtocolUrl{url->href()};
}

// Linear search from value to name. The view points at a string literal, so it stays valid for the
// whole run; a value with no row gives an empty view.
std::string_view window_effect_name(WindowEffect effect) {
  for (const auto& [name, value] : kWindowEffects) {
    if (value == effect) return name;
  }
  return {};
}

Result<void> decode(const Json& value, WebviewUrl& out) {
  // The only way this decoder fails, since classification finds a form for any string.
  if (!value.is_string()) return tl::unexpected(no_variant_matched("WebviewUrl"));
  out = classify_webview_url(value.get_ref<const std::string&>());
  return {};
}

// The URL is parsed into a local first, so `out` changes only on success.
Result<void> decode(const Json& value, AbsoluteUrl& out) {
  web::Url url;
  OMBREL_TRY(decode(value, url));
  out = AbsoluteUrl{url.href()};
  return {};
}

// Tries the boolean form, then the margin form. false is stored as a value, so in an optional
// member it stays distinct from an absent one.
Result<void> decode(const Json& value, PreventOverflowConfig& out) {
  if (value.is_boolean()) {
    out = value.get<bool>();
    return {};
  }
  // Read into a local because a failed read can leave one side set: {"width": 5} fills width, then
  // fails on `height`. That detailed error is dropped in favour of the one text for both forms.
  PreventOverflowMargin margin;
  if (margin_fields().read(value, margin)) {
    out = margin;
    return {};
  }
  return tl::unexpected(no_variant_matched("PreventOverflowConfig"));
}

Result<void> decode(const Json& value, WindowEffect& out) {
  return decode_variant(value, out, kWindowEffects);
}

Result<void> decode(const Json& value, WindowEffectState& out) {
  return decode_variant(value, out, kWindowEffectStates);
}

Result<void> decode(const Json& value, WindowEffectsConfig& out) {
  return effects_fields().read(value, out);
}

Result<void> decode(const Json& value, BackgroundThrottlingPolicy& out) {
  return decode_variant(value, out, kThrottlingPolicies);
}

Result<void> decode(const Json& value, ScrollBarStyle& out) {
  return decode_variant(value, out, kScrollBarStyles);
}

// Absent members leave `out` as it was, so the defaults apply only if the caller passes a fresh
// record; values from an earlier read would survive.
Result<void> decode(const Json& value, WindowConfig& out) {
  return window_fields().read(value, out);
}

// Starts from a new record, so absent members get the declared defaults, and a partly filled
// record is discarded on failure.
Result<WindowConfig> WindowConfig::from_json(const Json& value) {
  WindowConfig config;
  OMBREL_TRY(window_fields().read(value, config));
  return config;
}

}  // namespace ombrel::config

namespace ombrel::platform {

Result<void> decode(const config::Json& value, Theme& out) {
  std::string text;
  OMBREL_TRY(json::decode(value, text));
  out = config::lower(std::move(text)) == "dark" ? Theme::Dark : Theme::Light;
  return {};
}

Result<void> decode(const config::Json& value, TitleBarStyle& out) {
  std::string text;
  OMBREL_TRY(json::decode(value, text));
  text = config::lower(std::move(text));
  out = text == "transparent" ? TitleBarStyle::Transparent
        : text == "overlay"   ? TitleBarStyle::Overlay
                              : TitleBarStyle::Visible;
  return {};
}

Result<void> decode(const config::Json& value, LogicalPosition& out) {
  return config::position_fields().read(value, out);
}

}  // namespace ombrel::platform

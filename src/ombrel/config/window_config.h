// The window definition: one record from which a native window and its web view are built,
// compiled into the context and also sent by pages that create windows. Pure values and pure
// decoding: any thread. Decoding fails with the text of a strict decoder (see json_read.h), e.g.
// "invalid type: string \"x\", expected a boolean" or "data did not match any variant of untagged
// enum WebviewUrl"; callers that answer pages wrap it in their own error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ombrel/base/json_read.h"
#include "ombrel/base/result.h"
#include "ombrel/config/color.h"
#include "ombrel/platform/appearance.h"
#include "ombrel/platform/geometry.h"

namespace ombrel::config {

using Json = nlohmann::json;

// Where a web view starts. A string that parses as an absolute URL is external for http and
// https and a custom-protocol URL for any other scheme; anything else is a path inside the
// application's compiled-in assets.
struct ExternalUrl {
  std::string href;
  bool operator==(const ExternalUrl&) const = default;
};
struct CustomProtocolUrl {
  std::string href;
  bool operator==(const CustomProtocolUrl&) const = default;
};
struct AppPath {
  std::string path;
  bool operator==(const AppPath&) const = default;
};
using WebviewUrl = std::variant<AppPath, ExternalUrl, CustomProtocolUrl>;

[[nodiscard]] WebviewUrl classify_webview_url(std::string_view text);

// An absolute URL, kept as its serialization.
struct AbsoluteUrl {
  std::string href;
  bool operator==(const AbsoluteUrl&) const = default;
};

// true: keep the window inside the work area; a margin: inside the work area less the margin.
struct PreventOverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PreventOverflowMargin&) const = default;
};
using PreventOverflowConfig = std::variant<bool, PreventOverflowMargin>;

using platform::LogicalPosition;
using platform::Theme;
using platform::TitleBarStyle;

enum class WindowEffect {
  AppearanceBased,
  Light,
  Dark,
  MediumLight,
  UltraDark,
  Titlebar,
  Selection,
  Menu,
  Popover,
  Sidebar,
  HeaderView,
  Sheet,
  WindowBackground,
  HudWindow,
  FullScreenUI,
  Tooltip,
  ContentBackground,
  UnderWindowBackground,
  UnderPageBackground,
  Mica,
  MicaDark,
  MicaLight,
  Tabbed,
  TabbedDark,
  TabbedLight,
  Blur,
  Acrylic,
};

// The JSON name ("appearanceBased", ..., "acrylic").
std::string_view window_effect_name(WindowEffect effect);

enum class WindowEffectState { FollowsWindowActiveState, Active, Inactive };

struct WindowEffectsConfig {
  std::vector<WindowEffect> effects;
  std::optional<WindowEffectState> state;
  std::optional<double> radius;
  std::optional<Color> color;
  bool operator==(const WindowEffectsConfig&) const = default;
};

enum class BackgroundThrottlingPolicy { Disabled, Suspend, Throttle };

enum class ScrollBarStyle { Default, FluentOverlay };

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  WebviewUrl url = AppPath{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflowConfig> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Ombrel App";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;  // none: follow the system
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffectsConfig> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;  // a window label
  std::optional<AbsoluteUrl> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;
  std::optional<BackgroundThrottlingPolicy> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;

  bool operator==(const WindowConfig&) const = default;

  // Members that are absent keep the defaults above; unknown members are ignored.
  [[nodiscard]] static Result<WindowConfig> from_json(const Json& value);
};

// Decoders for the value forms above, for records that embed them.
[[nodiscard]] Result<void> decode(const Json& value, WebviewUrl& out);
[[nodiscard]] Result<void> decode(const Json& value, AbsoluteUrl& out);
[[nodiscard]] Result<void> decode(const Json& value, PreventOverflowConfig& out);
[[nodiscard]] Result<void> decode(const Json& value, WindowEffect& out);
[[nodiscard]] Result<void> decode(const Json& value, WindowEffectState& out);
[[nodiscard]] Result<void> decode(const Json& value, WindowEffectsConfig& out);
[[nodiscard]] Result<void> decode(const Json& value, BackgroundThrottlingPolicy& out);
[[nodiscard]] Result<void> decode(const Json& value, ScrollBarStyle& out);
[[nodiscard]] Result<void> decode(const Json& value, WindowConfig& out);

}  // namespace ombrel::config

// The decoders of the platform's values live in the platform's namespace, where the field tables
// find them.
namespace ombrel::platform {

[[nodiscard]] Result<void> decode(const config::Json& value, Theme& out);
[[nodiscard]] Result<void> decode(const config::Json& value, TitleBarStyle& out);
[[nodiscard]] Result<void> decode(const config::Json& value, LogicalPosition& out);

}  // namespace ombrel::platform

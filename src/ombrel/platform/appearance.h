// How windows and pages look: colours, light or dark themes, title-bar styles. Plain values;
// any thread.
#pragma once

#include <array>
#include <cstdint>

namespace ombrel::platform {

using Rgba = std::array<std::uint8_t, 4>;

enum class Theme { Light, Dark };

// As pages read it: "light" or "dark".
inline const char* theme_name(Theme theme) { return theme == Theme::Dark ? "dark" : "light"; }

enum class TitleBarStyle { Visible, Transparent, Overlay };

}  // namespace ombrel::platform

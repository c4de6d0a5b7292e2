// The other values window commands read: cursor icons (as GDK cursor names), progress-bar
// states, attention types, resize edges, badge counts and window effects. Pure: any thread.
// Decoding fails with the strict decoder's texts (see config/json_read.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ombrel/config/window_config.h"
#include "ombrel/platform/toolkit.h"

namespace ombrel::window {

using json::Json;

// A cursor name as pages write it, compared in lower case; unknown names give the default.
struct CursorIcon {
  std::string gdk_name = "default";
};

// The GDK (CSS) cursor name for a page's cursor icon name.
std::string_view gdk_cursor_name(std::string_view icon);

enum class ProgressStatus { None, Normal, Indeterminate, Paused, Error };

struct ProgressBarState {
  std::optional<ProgressStatus> status;
  std::optional<std::uint64_t> progress;
};

struct UserAttention {
  bool critical = false;
};

struct ResizeDirection {
  platform::ResizeEdge edge = platform::ResizeEdge::East;
};

// A whole number of 64 bits; fractions are refused.
struct BadgeCount {
  std::int64_t value = 0;
};

[[nodiscard]] Result<void> decode(const Json& value, CursorIcon& out);
[[nodiscard]] Result<void> decode(const Json& value, ProgressStatus& out);
[[nodiscard]] Result<void> decode(const Json& value, ProgressBarState& out);
[[nodiscard]] Result<void> decode(const Json& value, UserAttention& out);
[[nodiscard]] Result<void> decode(const Json& value, ResizeDirection& out);
[[nodiscard]] Result<void> decode(const Json& value, BadgeCount& out);

platform::WindowEffects to_effects(const config::WindowEffectsConfig& config);

}  // namespace ombrel::window

// The values pages send and receive in window and web-view commands, and their JSON codec:
// positions and sizes that name their unit ({"Physical": {...}} or {"Logical": {...}}),
// lengths, the physical results (positions, sizes, monitors), cursor icons (as GDK cursor
// names), progress-bar states, attention types, resize edges, badge counts and window effects.
// Pure: any thread. Decoding fails with the strict decoder's texts (see base/json_read.h).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ombrel/base/json_read.h"
#include "ombrel/config/window_config.h"
#include "ombrel/platform/geometry.h"
#include "ombrel/platform/toolkit.h"

namespace ombrel::window {

using json::Json;
using OrderedJson = nlohmann::ordered_json;

struct Position {
  std::variant<platform::PhysicalPosition, platform::LogicalPosition> value;
  platform::PhysicalPosition to_physical(double scale) const;
};

struct Size {
  std::variant<platform::PhysicalSize, platform::LogicalSize> value;
  platform::PhysicalSize to_physical(double scale) const;
};

// One length: {"Physical": i32} or {"Logical": number}.
struct PixelUnit {
  std::variant<std::int32_t, double> value;
  std::uint32_t to_physical(double scale) const;  // negative lengths count as 0
};

[[nodiscard]] Result<void> decode(const Json& value, Position& out);
[[nodiscard]] Result<void> decode(const Json& value, Size& out);
[[nodiscard]] Result<void> decode(const Json& value, PixelUnit& out);

OrderedJson to_json(platform::PhysicalPosition position);
OrderedJson to_json(platform::PhysicalSize size);
// Keys in the order pages read them: name, size, position, workArea, scaleFactor.
OrderedJson to_json(const platform::Monitor& monitor);
OrderedJson to_json(const std::optional<platform::Monitor>& monitor);  // null when none
OrderedJson to_json(const std::vector<platform::Monitor>& monitors);

// The first monitor that contains `point`.
std::optional<platform::Monitor> monitor_at(const std::vector<platform::Monitor>& monitors,
                                            platform::PhysicalPosition point);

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

// The geometry values pages send and receive: positions and sizes that name their unit
// ({"Physical": {...}} or {"Logical": {...}}), lengths, and the physical results (positions,
// sizes, monitors). Shared by the window and webview plugins. Pure: any thread. Decoding fails
// with the strict decoder's texts (see config/json_read.h).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ombrel/base/json_read.h"
#include "ombrel/platform/geometry.h"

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

}  // namespace ombrel::window

// Where a new window goes when its definition asks for centring or overflow prevention: the
// monitor is chosen, the inner size clamped and shrunk to the work area less a margin, and the
// window centred in the work area. Pure; any thread.
#pragma once

#include <optional>
#include <vector>

#include "ombrel/platform/geometry.h"

namespace ombrel {

struct PlacementRequest {
  std::optional<platform::LogicalPosition> position;  // both x and y given
  std::optional<platform::LogicalSize> inner_size;    // none: 800 x 600 physical
  std::optional<platform::LogicalSize> min_size;
  std::optional<platform::LogicalSize> max_size;
  bool center = false;
  // none: no prevention; a margin in physical pixels otherwise (true is 0 x 0)
  std::optional<platform::PhysicalSize> overflow_margin;
};

struct Placement {
  platform::LogicalSize inner_size;                   // after clamping and shrinking
  std::optional<platform::LogicalPosition> position;  // set when centred
};

// nullopt when placement is skipped (no monitor contains the requested position).
std::optional<Placement> place_window(const PlacementRequest& request,
                                      const std::vector<platform::Monitor>& monitors,
                                      const std::optional<platform::Monitor>& primary);

}  // namespace ombrel

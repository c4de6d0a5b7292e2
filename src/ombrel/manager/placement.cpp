/*
 * Picks a monitor, then settles the size in logical units, converts it to physical pixels to
 * compare it with the work area, and converts it back for the caller. Without a monitor there is
 * no scale to convert with, so nothing is placed.
 */
#include "ombrel/manager/placement.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

using namespace platform;

std::optional<Placement> place_window(const PlacementRequest& request,
                                      const std::vector<Monitor>& monitors,
                                      const std::optional<Monitor>& primary) {
  std::optional<Monitor> monitor;
  if (request.position) {
    for (const auto& candidate : monitors) {
      // The same logical point is a different physical one at each scale, so each monitor is
      // tested with its own; the first match wins.
      if (candidate.contains(to_physical(*request.position, candidate.scale_factor))) {
        monitor = candidate;
        break;
      }
    }
  } else {
    monitor = primary;
  }
  if (!monitor) return std::nullopt;
  const double scale = monitor->scale_factor;

  // Sizes stay in logical units until the monitor's scale makes them physical.
  double width = 800 / scale, height = 600 / scale;
  if (request.inner_size) {
    width = request.inner_size->width;
    height = request.inner_size->height;
  }
  if (request.min_size) {
    width = std::max(width, request.min_size->width);
    height = std::max(height, request.min_size->height);
  }
  // Applied after the minimum, so the maximum wins a conflict: minimum 500 and maximum 400 give
  // 400.
  if (request.max_size) {
    width = std::min(width, request.max_size->width);
    height = std::min(height, request.max_size->height);
  }
  PhysicalSize size = to_physical(LogicalSize{width, height}, scale);

  if (request.overflow_margin) {
    const auto limit_w =
        static_cast<std::int64_t>(monitor->work_size.width) - request.overflow_margin->width;
    const auto limit_h =
        static_cast<std::int64_t>(monitor->work_size.height) - request.overflow_margin->height;
    // The limits are signed because a margin may exceed the work area: 1000 less 1200 is -200,
    // which becomes 0 instead of wrapping.
    if (size.width > limit_w || size.height > limit_h) {
      size.width = static_cast<std::uint32_t>(
          std::max<std::int64_t>(0, std::min<std::int64_t>(size.width, limit_w)));
      size.height = static_cast<std::uint32_t>(
          std::max<std::int64_t>(0, std::min<std::int64_t>(size.height, limit_h)));
    }
  }

  Placement placement{to_logical(size, scale), std::nullopt};
  if (request.center) {
    placement.position = to_logical(centred_in_work_area(*monitor, size), scale);
  }
  return placement;
}

}  // namespace ombrel

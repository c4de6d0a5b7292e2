// The plain values of windows and pages: positions, sizes and monitors in physical (device)
// pixels or logical units (how windows look: appearance.h). Plain values; any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace ombrel::platform {

// Signed, unlike the sizes, since a monitor left of or above the origin has negative coordinates.
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// Rounds to the nearest pixel, halves away from zero: a width of 101 at scale 1.5 is 151.5 and
// becomes 152.
inline PhysicalSize to_physical(LogicalSize size, double scale) {
  return {static_cast<std::uint32_t>(std::lround(size.width * scale)),
          static_cast<std::uint32_t>(std::lround(size.height * scale))};
}

// Not rounded, so a round trip may differ: 801 at 1.25 becomes 1001 pixels, which give back 800.8.
// `scale` must not be zero.
inline LogicalSize to_logical(PhysicalSize size, double scale) {
  return {size.width / scale, size.height / scale};
}

inline PhysicalPosition to_physical(LogicalPosition position, double scale) {
  return {static_cast<std::int32_t>(std::lround(position.x * scale)),
          static_cast<std::int32_t>(std::lround(position.y * scale))};
}

inline LogicalPosition to_logical(PhysicalPosition position, double scale) {
  return {position.x / scale, position.y / scale};
}

struct Monitor {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;
  PhysicalSize work_size;
  double scale_factor = 1.0;

  // Left and top edges inclusive, right and bottom exclusive.
  bool contains(PhysicalPosition point) const {
    // The sums are made in 64 bits, since a 32-bit position plus an unsigned width could overflow.
    // A monitor at x -1920 with width 1920 holds -1920 to -1, and 0 falls to a neighbour starting
    // there, so adjoining monitors never both claim a point.
    return point.x >= position.x && point.y >= position.y &&
           point.x < position.x + static_cast<std::int64_t>(size.width) &&
           point.y < position.y + static_cast<std::int64_t>(size.height);
  }
  bool operator==(const Monitor&) const = default;
};

// Where a window of `size` sits centred in the monitor's work area. Halves round toward zero, so
// an oversized window gets a negative offset.
inline PhysicalPosition centred_in_work_area(const Monitor& monitor, PhysicalSize size) {
  auto half = [](std::uint32_t area, std::uint32_t length) {
    return (static_cast<std::int64_t>(area) - static_cast<std::int64_t>(length)) / 2;
  };
  return {static_cast<std::int32_t>(monitor.work_position.x +
                                    half(monitor.work_size.width, size.width)),
          static_cast<std::int32_t>(monitor.work_position.y +
                                    half(monitor.work_size.height, size.height))};
}

}  // namespace ombrel::platform

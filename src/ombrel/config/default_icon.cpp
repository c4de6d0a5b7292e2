/*
 * Renders the icon pixel by pixel: the distance from a pixel's centre to the nearer of two line
 * segments becomes its alpha.
 */
#include <algorithm>
#include <cmath>

#include "ombrel/config/config.h"

namespace ombrel::config {

namespace {

constexpr std::uint8_t kRed = 0xeb, kGreen = 0x5a, kBlue = 0x36;

struct Point {
  double x, y;
};

// Projects p onto the line through a and b. Clamping t to 0..1 keeps the nearest point on the
// segment and rounds the stroke's ends. The two ends must differ, or the division is by zero.
double distance_to_segment(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

// A "V" stroke, drawn from its distance field so the edges are anti-aliased at every size. The
// geometry is laid out on a 32-pixel grid and scaled.
RgbaImage product_icon(std::uint32_t side) {
  const double scale = side / 32.0;
  const Point left{7.5 * scale, 7.5 * scale}, bottom{16.0 * scale, 25.0 * scale},
      right{24.5 * scale, 7.5 * scale};
  const double half_width = 2.75 * scale;
  RgbaImage image{std::vector<std::uint8_t>(std::size_t{side} * side * 4, 0), side, side};
  for (std::uint32_t row = 0; row < side; ++row) {
    for (std::uint32_t column = 0; column < side; ++column) {
      Point centre{column + 0.5, row + 0.5};
      double distance = std::min(distance_to_segment(centre, left, bottom),
                                 distance_to_segment(centre, bottom, right));
      // Alpha falls over one pixel around the edge. At side 32, a distance up to 2.25 is opaque,
      // 2.75 gives 0.5 (alpha 128), and 3.25 or more is transparent.
      double coverage = std::clamp(half_width + 0.5 - distance, 0.0, 1.0);
      if (coverage <= 0) continue;
      std::uint8_t* pixel = &image.rgba[(std::size_t{row} * side + column) * 4];
      pixel[0] = kRed;
      pixel[1] = kGreen;
      pixel[2] = kBlue;
      pixel[3] = static_cast<std::uint8_t>(std::lround(coverage * 255));
    }
  }
  return image;
}

RgbaImage default_window_icon() { return product_icon(32); }

}  // namespace ombrel::config

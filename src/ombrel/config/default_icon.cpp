#include <algorithm>
#include <cmath>

#include "ombrel/config/config.h"

namespace ombrel::config {

namespace {

constexpr std::uint32_t kSide = 32;
constexpr std::uint8_t kRed = 0xeb, kGreen = 0x5a, kBlue = 0x36;

struct Point {
  double x, y;
};

double distance_to_segment(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

// A "V" stroke, drawn from its distance field so the edges are anti-aliased.
RgbaImage default_window_icon() {
  constexpr Point kLeft{7.5, 7.5}, kBottom{16.0, 25.0}, kRight{24.5, 7.5};
  constexpr double kHalfWidth = 2.75;
  RgbaImage image{std::vector<std::uint8_t>(kSide * kSide * 4, 0), kSide, kSide};
  for (std::uint32_t row = 0; row < kSide; ++row) {
    for (std::uint32_t column = 0; column < kSide; ++column) {
      Point centre{column + 0.5, row + 0.5};
      double distance = std::min(distance_to_segment(centre, kLeft, kBottom),
                                 distance_to_segment(centre, kBottom, kRight));
      double coverage = std::clamp(kHalfWidth + 0.5 - distance, 0.0, 1.0);
      if (coverage <= 0) continue;
      std::uint8_t* pixel = &image.rgba[(row * kSide + column) * 4];
      pixel[0] = kRed;
      pixel[1] = kGreen;
      pixel[2] = kBlue;
      pixel[3] = static_cast<std::uint8_t>(std::lround(coverage * 255));
    }
  }
  return image;
}

}  // namespace ombrel::config

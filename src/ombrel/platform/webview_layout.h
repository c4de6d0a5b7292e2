// Where a web view sits inside its window's content area, in the units of the caller (the GTK
// backend works in GDK units, the headless one in physical pixels). A new web view fills the
// content and follows it; following keeps its right and bottom edges at the distance from the
// content's edges they had when it was last placed. Plain value; main thread.
#pragma once

#include <cstdint>

namespace ombrel::platform {

struct Extent {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Extent&) const = default;
};

struct Placement {
  std::int32_t x = 0;
  std::int32_t y = 0;
  Extent size;
  bool operator==(const Placement&) const = default;
};

class WebviewLayout {
 public:
  // Each takes the content's current extent, against which the edges are kept.
  void move_to(std::int32_t x, std::int32_t y, Extent content);
  void resize_to(Extent size, Extent content);
  void set_follows(bool follows, Extent content);

  Placement place(Extent content) const;
  bool follows() const { return m_follows; }

 private:
  void keep_edges(Extent size, Extent content);

  std::int32_t m_x = 0;
  std::int32_t m_y = 0;
  Extent m_size;    // while it does not follow
  Extent m_margin;  // right and bottom, while it follows
  bool m_follows = true;
};

}  // namespace ombrel::platform

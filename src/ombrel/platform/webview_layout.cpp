#include "ombrel/platform/webview_layout.h"

#include <algorithm>

namespace ombrel::platform {

Placement WebviewLayout::place(Extent content) const {
  if (!m_follows) return {m_x, m_y, m_size};
  // Never below one unit: a view of no size cannot be shown again by its window growing back.
  return {m_x,
          m_y,
          {std::max(1, content.width - m_x - m_margin.width),
           std::max(1, content.height - m_y - m_margin.height)}};
}

void WebviewLayout::keep_edges(Extent size, Extent content) {
  m_margin = {content.width - m_x - size.width, content.height - m_y - size.height};
}

void WebviewLayout::move_to(std::int32_t x, std::int32_t y, Extent content) {
  const auto size = place(content).size;
  m_x = x;
  m_y = y;
  resize_to(size, content);
}

void WebviewLayout::resize_to(Extent size, Extent content) {
  m_size = size;
  keep_edges(size, content);
}

void WebviewLayout::set_follows(bool follows, Extent content) {
  resize_to(place(content).size, content);
  m_follows = follows;
}

}  // namespace ombrel::platform

// The numbers from 1 on, each followed by a space, as `seq 1 N | tr '\n' ' '` writes them:
// output with no line end whose order shows in every piece.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace ombrel::shell::testing {

class NumberStream {
 public:
  // The next `size` bytes of the stream.
  std::string take(std::size_t size) {
    while (m_pending.size() < size) m_pending += std::to_string(m_next++) + " ";
    std::string out = m_pending.substr(0, size);
    m_pending.erase(0, size);
    return out;
  }

  // The length of the stream up to and including `last`.
  static std::uint64_t length_through(std::uint64_t last) {
    std::uint64_t total = 0;
    for (std::uint64_t from = 1, digits = 1; from <= last; from *= 10, ++digits) {
      const std::uint64_t to = std::min(last, from * 10 - 1);
      total += (to - from + 1) * (digits + 1);
    }
    return total;
  }

 private:
  std::uint64_t m_next = 1;
  std::string m_pending;
};

}  // namespace ombrel::shell::testing

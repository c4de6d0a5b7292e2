// Fills the "{}" markers of a fixed message with values, in order. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace ombrel {

namespace detail {
inline void format_into(std::string& out, std::string_view text) { out.append(text); }

// Fills one marker per call and recurses on the text after it, so a "{}" inside a value is not
// expanded. Surplus values are dropped and surplus markers stay: "{} of {}" with only 3 gives "3
// of {}".
template <class First, class... Rest>
void format_into(std::string& out, std::string_view text, const First& first, const Rest&... rest) {
  auto at = text.find("{}");
  if (at == std::string_view::npos) {
    out.append(text);
    return;
  }
  out.append(text.substr(0, at));
  if constexpr (std::is_convertible_v<const First&, std::string_view>) {
    out.append(std::string_view(first));
  } else if constexpr (std::is_same_v<First, char>) {
    // `std::to_string` would promote a char to int and print 'A' as 65.
    out.push_back(first);
  } else {
    out.append(std::to_string(first));
  }
  format_into(out, text.substr(at + 2), rest...);
}
}  // namespace detail

template <class... Args>
std::string format(std::string_view text, const Args&... args) {
  std::string out;
  detail::format_into(out, text, args...);
  return out;
}

}  // namespace ombrel

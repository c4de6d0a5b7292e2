// The label rule of windows and web views, and the window origin of a web view's URL. Pure; any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace ombrel {

inline constexpr std::string_view kInvalidLabel =
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";

// Letters and digits of any script, and "-", "/", ":" and "_"; the text is UTF-8.
bool is_valid_label(std::string_view label);

// "null" for data URLs and URLs without a host; else scheme://host[:port].
std::string window_origin(std::string_view url);

}  // namespace ombrel

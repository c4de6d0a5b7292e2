// JSON as the text a page or a script receives: compact, and never throwing, because invalid
// UTF-8 in a string is replaced (U+FFFD) rather than refused. Pure; any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ombrel {

inline std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline std::string to_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace ombrel

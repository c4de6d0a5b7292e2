/*
 * Converts between nlohmann JSON and the Value variant, recursing through lists and maps. The
 * round trip changes some input: unsigned numbers too large for a signed 64-bit integer come back
 * as floating point, and binary data comes back as an array of numbers.
 */
#include "ombrel/acl/value.h"

#include <limits>

namespace ombrel::acl {

Value Value::from_json(const nlohmann::json& json) {
  switch (json.type()) {
    case nlohmann::json::value_t::boolean:
      return Value(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return Value(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
      const auto u = json.get<std::uint64_t>();
      // Whole numbers are stored as std::int64_t, so 9223372036854775807 is the largest kept as an
      // integer. Above it the number becomes a double and may be rounded: 9223372036854775809
      // turns into 9223372036854775808.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return Value(static_cast<std::int64_t>(u));
      return Value(static_cast<double>(u));
    }
    case nlohmann::json::value_t::number_float:
      return Value(json.get<double>());
    case nlohmann::json::value_t::string:
      return Value(json.get<std::string>());
    case nlohmann::json::value_t::array: {
      List list;
      list.reserve(json.size());
      for (const auto& item : json) list.push_back(from_json(item));
      return Value(std::move(list));
    }
    case nlohmann::json::value_t::object: {
      Map map;
      for (const auto& [key, item] : json.items()) map.emplace(key, from_json(item));
      return Value(std::move(map));
    }
    case nlohmann::json::value_t::binary: {
      List list;
      for (auto byte : json.get_binary()) list.emplace_back(std::int64_t{byte});
      return Value(std::move(list));
    }
    // A discarded value, which nlohmann uses for a failed parse, is treated like null.
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      break;
  }
  return Value();
}

nlohmann::json Value::to_json() const {
  return std::visit(
      [](const auto& v) -> nlohmann::json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, List>) {
          // Starting from array() matters for an empty list: a default json is null, so the result
          // would be null instead of []. The same holds for object() below.
          auto array = nlohmann::json::array();
          for (const auto& item : v) array.push_back(item.to_json());
          return array;
        } else if constexpr (std::is_same_v<T, Map>) {
          auto object = nlohmann::json::object();
          for (const auto& [key, item] : v) object[key] = item.to_json();
          return object;
        } else {
          return nlohmann::json(v);
        }
      },
      m_data);
}

}  // namespace ombrel::acl

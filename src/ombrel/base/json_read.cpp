#include "ombrel/base/json_read.h"

#include <charconv>
#include <limits>

#include "ombrel/base/format.h"

namespace ombrel::json {

namespace {

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xf];
          out += "}";
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\"";
  return out;
}

std::string float_text(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // A whole number still reads as a float ("1.0"), as the decoder prints it.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// Integer members of a JSON value, whichever of nlohmann's two integer kinds holds them.
std::optional<std::int64_t> signed_of(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  return std::nullopt;
}

template <class T>
Result<void> decode_unsigned(const Json& value, T& out, std::string_view name) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<T>::max()) return tl::unexpected(invalid_value(value, name));
    out = static_cast<T>(n);
    return {};
  }
  if (auto n = signed_of(value)) {
    if (*n < 0 || static_cast<std::uint64_t>(*n) > std::numeric_limits<T>::max()) {
      return tl::unexpected(invalid_value(value, name));
    }
    out = static_cast<T>(*n);
    return {};
  }
  return tl::unexpected(invalid_type(value, name));
}

}  // namespace

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::number_unsigned:
      return format("integer `{}`", std::to_string(value.get<std::uint64_t>()));
    case Json::value_t::number_integer:
      return format("integer `{}`", std::to_string(value.get<std::int64_t>()));
    case Json::value_t::number_float:
      return format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string:
      return "string " + quote(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::null:
    case Json::value_t::discarded:
      break;
  }
  return "null";
}

Error invalid_type(const Json& value, std::string_view expected) {
  return Error{format("invalid type: {}, expected {}", describe_unexpected(value), expected)};
}

Error invalid_value(const Json& value, std::string_view expected) {
  return Error{format("invalid value: {}, expected {}", describe_unexpected(value), expected)};
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return Error{format("invalid length {}, expected {}", length, expected)};
}

Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
  std::string list;
  if (expected.empty()) {
    list = "there are no variants";
  } else if (expected.size() == 1) {
    list = format("expected `{}`", expected[0]);
  } else if (expected.size() == 2) {
    list = format("expected `{}` or `{}`", expected[0], expected[1]);
  } else {
    list = "expected one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i) list += ", ";
      list += format("`{}`", expected[i]);
    }
  }
  return Error{format("unknown variant `{}`, {}", variant, list)};
}

Error missing_field(std::string_view field) { return Error{format("missing field `{}`", field)}; }

Error duplicate_field(std::string_view field) {
  return Error{format("duplicate field `{}`", field)};
}

Error no_variant_matched(std::string_view enum_name) {
  return Error{format("data did not match any variant of untagged enum {}", enum_name)};
}

Result<void> decode(const Json& value, bool& out) {
  if (!value.is_boolean()) return tl::unexpected(invalid_type(value, "a boolean"));
  out = value.get<bool>();
  return {};
}

Result<void> decode(const Json& value, double& out) {
  if (!value.is_number()) return tl::unexpected(invalid_type(value, "f64"));
  out = value.get<double>();
  return {};
}

Result<void> decode(const Json& value, std::string& out) {
  if (!value.is_string()) return tl::unexpected(invalid_type(value, "a string"));
  out = value.get<std::string>();
  return {};
}

Result<void> decode(const Json& value, std::uint8_t& out) {
  return decode_unsigned(value, out, "u8");
}

Result<void> decode(const Json& value, std::uint32_t& out) {
  return decode_unsigned(value, out, "u32");
}

Result<void> decode(const Json& value, std::uint64_t& out) {
  return decode_unsigned(value, out, "u64");
}

Result<void> decode(const Json& value, Json& out) {
  out = value;
  return {};
}

}  // namespace ombrel::json

/*
 * Converts positions, sizes and single lengths between JSON, their tagged physical or logical
 * form, and physical pixels. Decoding first picks the unit from the value's single key, then reads
 * the payload with number rules that fit that unit. The unit is kept in a variant until
 * to_physical is called, because the scale factor is only known for a particular window. The rest
 * writes monitors and geometry as JSON and finds the monitor under a point.
 */
#include "ombrel/window/geometry.h"

#include <array>
#include <cmath>
#include <limits>
#include <string_view>

namespace ombrel::window {
namespace {

// The order matters: unit_of reports true for the first entry, and the decoders take true to mean
// physical.
constexpr std::array<std::string_view, 2> kUnits{"Physical", "Logical"};

// The one member of a unit-tagged value: {"Physical": ...} or {"Logical": ...}.
Result<std::pair<bool, const Json*>> unit_of(const Json& value, std::string_view type) {
  if (!value.is_object() && !value.is_string()) {
    return tl::unexpected(json::invalid_type(value, "enum " + std::string(type)));
  }
  // Strings get past the type check above so that they are reported as a wrong variant, not as a
  // wrong type.
  if (value.is_string()) {
    return tl::unexpected(json::unknown_variant(value.get_ref<const std::string&>(), kUnits));
  }
  // Rejects both {} and an object that gives both units at once.
  if (value.size() != 1) {
    return tl::unexpected(json::invalid_length(value.size(), "map with a single key"));
  }
  const auto& key = value.begin().key();
  if (key != kUnits[0] && key != kUnits[1]) {
    return tl::unexpected(json::unknown_variant(key, kUnits));
  }
  // The pointer refers into the caller's JSON and is valid only as long as that value lives.
  return std::pair{key == kUnits[0], &value.begin().value()};
}

Result<void> decode_i32(const Json& value, std::int32_t& out) {
  // A number stored as floating point is refused even when it is whole, such as 3.0.
  if (!value.is_number_integer()) return tl::unexpected(json::invalid_type(value, "i32"));
  if (value.is_number_unsigned()) {
    // Unsigned values are compared as 64-bit unsigned, since a huge one read as signed could turn
    // negative and pass the upper check. 2147483647 is accepted and 2147483648 is not.
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return tl::unexpected(json::invalid_value(value, "i32"));
    }
    out = static_cast<std::int32_t>(n);
    return {};
  }
  auto n = value.get<std::int64_t>();
  if (n < std::numeric_limits<std::int32_t>::min() ||
      n > std::numeric_limits<std::int32_t>::max()) {
    return tl::unexpected(json::invalid_value(value, "i32"));
  }
  out = static_cast<std::int32_t>(n);
  return {};
}

// Two required members of a struct, read with `read`.
template <class T, class Read>
Result<void> pair_of(const Json& value, std::string_view name, std::string_view first,
                     std::string_view second, T& a, T& b, Read read) {
  if (!value.is_object())
    return tl::unexpected(json::invalid_type(value, "struct " + std::string(name)));
  // Members are read in the given order, so if both are missing the error names the first. A
  // failure on the second leaves the first already written, which is why callers pass a local and
  // copy it out at the end.
  for (auto [key, out] : {std::pair{first, &a}, std::pair{second, &b}}) {
    auto found = value.find(key);
    if (found == value.end()) return tl::unexpected(json::missing_field(key));
    OMBREL_TRY(read(*found, *out));
  }
  return {};
}

// These wrappers fix the number type, giving pair_of one concrete function to call for each
// member.
Result<void> decode_double(const Json& value, double& out) { return json::decode(value, out); }
Result<void> decode_u32(const Json& value, std::uint32_t& out) { return json::decode(value, out); }

std::uint32_t clamp_length(double length) {
  // Rounds to the nearest pixel with halves going up, so 10.5 gives 11, while zero and negative
  // lengths give 0.
  return length <= 0 ? 0 : static_cast<std::uint32_t>(std::lround(length));
}

}  // namespace

platform::PhysicalPosition Position::to_physical(double scale) const {
  if (const auto* physical = std::get_if<platform::PhysicalPosition>(&value)) return *physical;
  return platform::to_physical(std::get<platform::LogicalPosition>(value), scale);
}

platform::PhysicalSize Size::to_physical(double scale) const {
  if (const auto* physical = std::get_if<platform::PhysicalSize>(&value)) return *physical;
  return platform::to_physical(std::get<platform::LogicalSize>(value), scale);
}

std::uint32_t PixelUnit::to_physical(double scale) const {
  if (const auto* physical = std::get_if<std::int32_t>(&value)) {
    // A negative length is legal in the JSON but becomes 0 here, as converting -4 directly would
    // wrap to a huge unsigned value.
    return *physical < 0 ? 0 : static_cast<std::uint32_t>(*physical);
  }
  // Scaling comes before rounding: 100.5 at scale 1.5 is 150.75, which gives 151.
  return clamp_length(std::get<double>(value) * scale);
}

Result<void> decode(const Json& value, Position& out) {
  auto [physical, inner] = OMBREL_TRY(unit_of(value, "Position"));
  if (physical) {
    platform::PhysicalPosition position;
    OMBREL_TRY(pair_of(*inner, "PhysicalPosition", "x", "y", position.x, position.y, decode_i32));
    // The output is assigned only after both members have decoded, so a failed decode leaves it
    // untouched.
    out.value = position;
  } else {
    platform::LogicalPosition position;
    OMBREL_TRY(pair_of(*inner, "LogicalPosition", "x", "y", position.x, position.y, decode_double));
    out.value = position;
  }
  return {};
}

Result<void> decode(const Json& value, Size& out) {
  auto [physical, inner] = OMBREL_TRY(unit_of(value, "Size"));
  if (physical) {
    platform::PhysicalSize size;
    OMBREL_TRY(
        pair_of(*inner, "PhysicalSize", "width", "height", size.width, size.height, decode_u32));
    out.value = size;
  } else {
    platform::LogicalSize size;
    OMBREL_TRY(
        pair_of(*inner, "LogicalSize", "width", "height", size.width, size.height, decode_double));
    out.value = size;
  }
  return {};
}

Result<void> decode(const Json& value, PixelUnit& out) {
  auto [physical, inner] = OMBREL_TRY(unit_of(value, "PixelUnit"));
  if (physical) {
    std::int32_t length = 0;
    // The payload is a bare number here, not an object: {"Physical": 12} works, while 12.5 is
    // accepted only under Logical.
    OMBREL_TRY(decode_i32(*inner, length));
    out.value = length;
  } else {
    double length = 0;
    OMBREL_TRY(json::decode(*inner, length));
    out.value = length;
  }
  return {};
}

OrderedJson to_json(platform::PhysicalPosition position) {
  return {{"x", position.x}, {"y", position.y}};
}

OrderedJson to_json(platform::PhysicalSize size) {
  return {{"width", size.width}, {"height", size.height}};
}

OrderedJson to_json(const platform::Monitor& monitor) {
  OrderedJson out;
  // An unnamed monitor still gets the key, with null as its value.
  out["name"] = monitor.name ? OrderedJson(*monitor.name) : OrderedJson();
  out["size"] = to_json(monitor.size);
  out["position"] = to_json(monitor.position);
  out["workArea"] = {{"position", to_json(monitor.work_position)},
                     {"size", to_json(monitor.work_size)}};
  out["scaleFactor"] = monitor.scale_factor;
  return out;
}

OrderedJson to_json(const std::optional<platform::Monitor>& monitor) {
  // No monitor is written as null.
  return monitor ? to_json(*monitor) : OrderedJson();
}

OrderedJson to_json(const std::vector<platform::Monitor>& monitors) {
  // An empty list is written as [], not null.
  auto out = OrderedJson::array();
  for (const auto& monitor : monitors) out.push_back(to_json(monitor));
  return out;
}

std::optional<platform::Monitor> monitor_at(const std::vector<platform::Monitor>& monitors,
                                            platform::PhysicalPosition point) {
  for (const auto& monitor : monitors) {
    // The first match in list order wins if monitors overlap, and the result is a copy independent
    // of the list.
    if (monitor.contains(point)) return monitor;
  }
  return std::nullopt;
}

}  // namespace ombrel::window

/*
 * Turns page JSON into typed geometry and window settings, and turns native geometry back into
 * JSON. A tagged position, size or length goes through unit_of, which picks the unit and hands on
 * the inner value; the decoder then fills a local and stores it in `out` only when every member
 * was read, so a failed decode leaves `out` as it was. The unit stays in the variant until
 * to_physical is called with a scale, since decoding has no window to ask. Named choices such as
 * cursors, edges and statuses are looked up in constant tables. Nothing here keeps mutable state
 * between calls.
 */
#include "ombrel/window/page_values.h"

#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace ombrel::window {

namespace {

// The order matters: unit_of reports "physical" by comparing the key with entry 0. Both names are
// also passed to the unknown-variant errors.
constexpr std::array<std::string_view, 2> kUnits{"Physical", "Logical"};

// The one member of a unit-tagged value: {"Physical": ...} or {"Logical": ...}.
Result<std::pair<bool, const Json*>> unit_of(const Json& value, std::string_view type) {
  // Strings get past this check only so that the next one can refuse them with a different error;
  // numbers, arrays, booleans and null stop here.
  if (!value.is_object() && !value.is_string()) {
    return tl::unexpected(json::invalid_type(value, "enum " + std::string(type)));
  }
  if (value.is_string()) {
    return tl::unexpected(json::unknown_variant(value.get_ref<const std::string&>(), kUnits));
  }
  // An empty object names no unit and {"Physical": ..., "Logical": ...} names two, so both are
  // refused before the first key is looked at.
  if (value.size() != 1) {
    return tl::unexpected(json::invalid_length(value.size(), "map with a single key"));
  }
  const auto& key = value.begin().key();
  if (key != kUnits[0] && key != kUnits[1]) {
    return tl::unexpected(json::unknown_variant(key, kUnits));
  }
  // The pointer refers into `value` and is not a copy, so the result may be used only while the
  // caller's JSON lives.
  return std::pair{key == kUnits[0], &value.begin().value()};
}

// Accepts whole numbers from -2147483648 to 2147483647. A number written with a fraction, even
// 1.0, is a float to the JSON library and fails as a wrong type, while 2147483648 has the right
// type and fails as a wrong value.
Result<void> decode_i32(const Json& value, std::int32_t& out) {
  if (!value.is_number_integer()) return tl::unexpected(json::invalid_type(value, "i32"));
  // The JSON library stores parsed non-negative integers as unsigned. They are compared as
  // unsigned first, because a value above the signed 64-bit range would turn negative if it were
  // read as int64 and could then slip past the limit.
  if (value.is_number_unsigned()) {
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
  // The members are read in the order given, so when both are missing the error names `first`.
  // Other members of the object are ignored. If the second read fails, `a` has already been
  // written, which is why callers pass the fields of a local.
  for (auto [key, out] : {std::pair{first, &a}, std::pair{second, &b}}) {
    auto found = value.find(key);
    if (found == value.end()) return tl::unexpected(json::missing_field(key));
    OMBREL_TRY(read(*found, *out));
  }
  return {};
}

// These two wrappers give pair_of one plain function each to take as `read`; its type could not be
// deduced from an overloaded name.
Result<void> decode_double(const Json& value, double& out) { return json::decode(value, out); }
Result<void> decode_u32(const Json& value, std::uint32_t& out) { return json::decode(value, out); }

// Rounds to the nearest whole pixel, halves upwards: 100.4 gives 100 and 100.5 gives 101. Zero and
// negative lengths stop at 0 before the cast to unsigned.
std::uint32_t clamp_length(double length) {
  return length <= 0 ? 0 : static_cast<std::uint32_t>(std::lround(length));
}

}  // namespace

// A physical position is returned unchanged and `scale` is ignored; only a logical one is
// converted.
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
    return *physical < 0 ? 0 : static_cast<std::uint32_t>(*physical);
  }
  return clamp_length(std::get<double>(value) * scale);
}

// The unit decides the number type as well: physical coordinates must be whole 32-bit numbers and
// may be negative, while logical ones may have fractions.
Result<void> decode(const Json& value, Position& out) {
  auto [physical, inner] = OMBREL_TRY(unit_of(value, "Position"));
  if (physical) {
    platform::PhysicalPosition position;
    OMBREL_TRY(pair_of(*inner, "PhysicalPosition", "x", "y", position.x, position.y, decode_i32));
    out.value = position;
  } else {
    platform::LogicalPosition position;
    OMBREL_TRY(pair_of(*inner, "LogicalPosition", "x", "y", position.x, position.y, decode_double));
    out.value = position;
  }
  return {};
}

// Physical sides are read as unsigned, unlike the signed coordinates of a position.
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
  // The JSON library reads a list of two-element lists that each start with a string as an object,
  // so this gives {"x": ..., "y": ...} and not an array.
  return {{"x", position.x}, {"y", position.y}};
}

OrderedJson to_json(platform::PhysicalSize size) {
  return {{"width", size.width}, {"height", size.height}};
}

OrderedJson to_json(const platform::Monitor& monitor) {
  OrderedJson out;
  // A monitor without a name still gets the key, with null as its value.
  out["name"] = monitor.name ? OrderedJson(*monitor.name) : OrderedJson();
  out["size"] = to_json(monitor.size);
  out["position"] = to_json(monitor.position);
  out["workArea"] = {{"position", to_json(monitor.work_position)},
                     {"size", to_json(monitor.work_size)}};
  out["scaleFactor"] = monitor.scale_factor;
  return out;
}

OrderedJson to_json(const std::optional<platform::Monitor>& monitor) {
  return monitor ? to_json(*monitor) : OrderedJson();
}

OrderedJson to_json(const std::vector<platform::Monitor>& monitors) {
  auto out = OrderedJson::array();
  for (const auto& monitor : monitors) out.push_back(to_json(monitor));
  return out;
}

// Where monitors overlap, as mirrored ones do, the order of the list decides. The result is a
// copy, so it does not depend on the list afterwards.
std::optional<platform::Monitor> monitor_at(const std::vector<platform::Monitor>& monitors,
                                            platform::PhysicalPosition point) {
  for (const auto& monitor : monitors) {
    if (monitor.contains(point)) return monitor;
  }
  return std::nullopt;
}

namespace {

// Page names in their order, with the cursor GDK draws for each.
constexpr std::array<std::pair<std::string_view, std::string_view>, 35> kCursors{{
    {"default", "default"},
    {"crosshair", "crosshair"},
    {"hand", "pointer"},
    {"arrow", "default"},
    {"move", "move"},
    {"text", "text"},
    {"wait", "wait"},
    {"help", "help"},
    {"progress", "progress"},
    {"notallowed", "not-allowed"},
    {"contextmenu", "context-menu"},
    {"cell", "cell"},
    {"verticaltext", "vertical-text"},
    {"alias", "alias"},
    {"copy", "copy"},
    {"nodrop", "no-drop"},
    {"grab", "grab"},
    {"grabbing", "grabbing"},
    {"allscroll", "all-scroll"},
    {"zoomin", "zoom-in"},
    {"zoomout", "zoom-out"},
    {"eresize", "e-resize"},
    {"nresize", "n-resize"},
    {"neresize", "ne-resize"},
    {"nwresize", "nw-resize"},
    {"sresize", "s-resize"},
    {"seresize", "se-resize"},
    {"swresize", "sw-resize"},
    {"wresize", "w-resize"},
    {"ewresize", "ew-resize"},
    {"nsresize", "ns-resize"},
    {"neswresize", "nesw-resize"},
    {"nwseresize", "nwse-resize"},
    {"colresize", "col-resize"},
    {"rowresize", "row-resize"},
}};

constexpr std::array<std::pair<std::string_view, ProgressStatus>, 5> kStatuses{{
    {"none", ProgressStatus::None},
    {"normal", ProgressStatus::Normal},
    {"indeterminate", ProgressStatus::Indeterminate},
    {"paused", ProgressStatus::Paused},
    {"error", ProgressStatus::Error},
}};

constexpr std::array<std::pair<std::string_view, platform::ResizeEdge>, 8> kEdges{{
    {"East", platform::ResizeEdge::East},
    {"North", platform::ResizeEdge::North},
    {"NorthEast", platform::ResizeEdge::NorthEast},
    {"NorthWest", platform::ResizeEdge::NorthWest},
    {"South", platform::ResizeEdge::South},
    {"SouthEast", platform::ResizeEdge::SouthEast},
    {"SouthWest", platform::ResizeEdge::SouthWest},
    {"West", platform::ResizeEdge::West},
}};

// The names map straight to UserAttention::critical, so no separate enum is needed.
constexpr std::array<std::pair<std::string_view, bool>, 2> kAttention{{
    {"Critical", true},
    {"Informational", false},
}};

// Indexed by the numeric value of the configured state in to_effects, so the order here must stay
// that of the enum.
constexpr std::array<std::string_view, 3> kEffectStates{"followsWindowActiveState", "active",
                                                        "inactive"};

}  // namespace

// Lower-casing lets "notAllowed" match "notallowed" and give "not-allowed". The returned view
// points at string literals in the table, not at the local copy, so it stays valid after the call.
std::string_view gdk_cursor_name(std::string_view icon) {
  std::string lower(icon);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes outside ASCII have where char is signed.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, gdk] : kCursors) {
    if (name == lower) return gdk;
  }
  return "default";
}

// Only a value that is not a string fails; an unknown name decodes successfully to the default
// cursor.
Result<void> decode(const Json& value, CursorIcon& out) {
  if (!value.is_string()) return tl::unexpected(json::invalid_type(value, "a string"));
  out.gdk_name = gdk_cursor_name(value.get_ref<const std::string&>());
  return {};
}

Result<void> decode(const Json& value, ProgressStatus& out) {
  return json::decode_variant(value, out, kStatuses);
}

Result<void> decode(const Json& value, ProgressBarState& out) {
  // Built once, on the first call, and shared by later ones; C++ makes that initialisation
  // thread-safe.
  static const auto table = json::FieldTable<ProgressBarState>("ProgressBarState")
                                .field("status", &ProgressBarState::status)
                                .field("progress", &ProgressBarState::progress);
  return table.read(value, out);
}

// Reads {"type": "Critical"} into critical = true; other members of the object are ignored.
Result<void> decode(const Json& value, UserAttention& out) {
  if (!value.is_object()) return tl::unexpected(json::invalid_type(value, "struct UserAttention"));
  auto type = value.find("type");
  if (type == value.end()) return tl::unexpected(json::missing_field("type"));
  return json::decode_variant(*type, out.critical, kAttention);
}

Result<void> decode(const Json& value, ResizeDirection& out) {
  return json::decode_variant(value, out.edge, kEdges);
}

Result<void> decode(const Json& value, BadgeCount& out) {
  if (!value.is_number_integer()) return tl::unexpected(json::invalid_type(value, "i64"));
  // Without this test an unsigned value above INT64_MAX, such as 9223372036854775808, would become
  // negative in the conversion below. Negative counts are accepted.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return tl::unexpected(json::invalid_value(value, "i64"));
  }
  out.value = value.get<std::int64_t>();
  return {};
}

// Effects keep their configured order. Without a configured state the field is left as
// WindowEffects initialises it.
platform::WindowEffects to_effects(const config::WindowEffectsConfig& config) {
  platform::WindowEffects effects;
  for (auto effect : config.effects)
    effects.effects.emplace_back(config::window_effect_name(effect));
  if (config.state) effects.state = std::string(kEffectStates[static_cast<int>(*config.state)]);
  effects.radius = config.radius;
  effects.color = to_rgba(config.color);
  return effects;
}

}  // namespace ombrel::window

/*
 * Turns names and numbers sent by a page into the values the platform toolkit takes. The decode
 * overloads check the JSON's type, then write to the out argument or return an error; names are
 * looked up in the constant tables below. Cursor names are the lenient case: a string that matches
 * nothing still succeeds, as the default cursor. Window effects take another path, from an already
 * decoded configuration to the toolkit's own structure.
 */
#include "ombrel/window/window_values.h"

#include <array>
#include <cctype>
#include <utility>

namespace ombrel::window {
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

constexpr std::array<std::pair<std::string_view, bool>, 2> kAttention{{
    {"Critical", true},
    {"Informational", false},
}};

// Indexed by the numeric value of the configured state, so the order must stay that of the enum; a
// new enumerator needs an entry here.
constexpr std::array<std::string_view, 3> kEffectStates{"followsWindowActiveState", "active",
                                                        "inactive"};

}  // namespace

// Lowers the name, then scans the table, so "NotAllowed" becomes "notallowed" and gives
// "not-allowed". The hyphenated form is not a key: "not-allowed" passed in gives "default". The
// returned view points at a string literal and outlives the argument.
std::string_view gdk_cursor_name(std::string_view icon) {
  std::string lower(icon);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // of non-ASCII text can be.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, gdk] : kCursors) {
    if (name == lower) return gdk;
  }
  return "default";
}

Result<void> decode(const Json& value, CursorIcon& out) {
  if (!value.is_string()) return tl::unexpected(json::invalid_type(value, "a string"));
  out.gdk_name = gdk_cursor_name(value.get_ref<const std::string&>());
  return {};
}

Result<void> decode(const Json& value, ProgressStatus& out) {
  return json::decode_variant(value, out, kStatuses);
}

Result<void> decode(const Json& value, ProgressBarState& out) {
  // Built on the first call and shared by later ones; the language makes that first construction
  // thread-safe.
  static const auto table = json::FieldTable<ProgressBarState>("ProgressBarState")
                                .field("status", &ProgressBarState::status)
                                .field("progress", &ProgressBarState::progress);
  return table.read(value, out);
}

// Takes an object and looks only at its "type" key: {"type": "Critical"} sets critical to true,
// "Informational" to false.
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
  // An unsigned number can exceed the signed range: 9223372036854775808 would turn negative in the
  // conversion below, so it is refused. Negative numbers are stored as signed and skip this test.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return tl::unexpected(json::invalid_value(value, "i64"));
  }
  out.value = value.get<std::int64_t>();
  return {};
}

// Effects keep their configured order. State and colour are copied only when set; otherwise the
// defaults of WindowEffects stand.
platform::WindowEffects to_effects(const config::WindowEffectsConfig& config) {
  platform::WindowEffects effects;
  for (auto effect : config.effects)
    effects.effects.emplace_back(config::window_effect_name(effect));
  if (config.state) effects.state = std::string(kEffectStates[static_cast<int>(*config.state)]);
  effects.radius = config.radius;
  if (config.color) effects.color = to_rgba(*config.color);
  return effects;
}

}  // namespace ombrel::window

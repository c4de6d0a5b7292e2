// Reply scripts: the script text that runs a page callback with one JSON value,
// "window.__OMBREL_INTERNALS__.runCallback(<id>, <json>)". Pure functions; any thread.
// Only the checked forms can fail: their error is the JSON reader's message for a text that is
// not exactly one JSON value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ombrel/base/result.h"

namespace ombrel::ipc {

// Objects and arrays longer than this travel as a JSON.parse string literal: engines parse
// JSON text much faster than the same value written as a script literal.
inline constexpr std::size_t kMaxScriptLiteralJson = 10'240;

// Script engines cap strings at 2^30 - 2 code units; a JSON.parse form at or above it would
// not load, so the plain text is used instead.
inline constexpr std::size_t kMaxStringLiteral = (std::size_t{1} << 30) - 2;

// The reply script for a plain message, passed as a JSON string literal.
std::string format_message(std::uint32_t id, std::string_view message);

// The reply script for a JSON text, checked to hold exactly one JSON value.
[[nodiscard]] Result<std::string> format_raw(std::uint32_t id, std::string_view json);

// The reply script for a text that is pasted unchecked (channel payloads, already serialised).
std::string format_raw_js(std::uint32_t id, std::string_view script);

namespace detail {
// The callback argument for a valid JSON text. `parse_form_limit` is the length from which the
// JSON.parse form is no longer used; a parameter only so the boundary can be tested cheaply.
std::string embed_json(std::string_view json, std::size_t parse_form_limit);
}  // namespace detail

}  // namespace ombrel::ipc

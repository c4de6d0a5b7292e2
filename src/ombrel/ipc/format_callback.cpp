/*
 * Builds the scripts that hand one value to a page callback. Each public function ends in
 * `script`, which fills the id and an argument into one template; they differ in how that argument
 * is made. A message is serialised to a JSON string, a JSON text is checked and then embedded, and
 * ready script text is pasted as given.
 */
#include "ombrel/ipc/format_callback.h"

#include "ombrel/base/format.h"
#include "ombrel/base/json_text.h"

namespace ombrel::ipc {
namespace {

constexpr std::string_view kRunCallback = "window.__OMBREL_INTERNALS__.runCallback({}, {})";
constexpr std::string_view kParseOpen = "JSON.parse('";
constexpr std::string_view kParseClose = "')";

// Inside a single-quoted literal, backslash and quote need escaping; raw line breaks (JSON
// whitespace in pretty-printed text) would end the literal, so they are escaped too.
bool needs_escape(char c) { return c == '\\' || c == '\'' || c == '\n' || c == '\r'; }

std::string script(std::uint32_t id, std::string_view argument) {
  return ombrel::format(kRunCallback, id, argument);
}

// Valid text costs one pass and no exception; the second parse runs just to obtain the reader's
// message for text already refused.
[[nodiscard]] Result<void> check_json(std::string_view json) {
  if (nlohmann::json::accept(json)) return {};
  try {
    auto parsed = nlohmann::json::parse(json);
    (void)parsed;
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  return fail("invalid JSON");
}

}  // namespace

namespace detail {

std::string embed_json(std::string_view json, std::size_t parse_form_limit) {
  // The length test comes first, so front() is not reached for an empty text.
  if (json.size() <= kMaxScriptLiteralJson || (json.front() != '{' && json.front() != '['))
    return std::string(json);
  std::size_t escapes = 0;
  for (char c : json) escapes += needs_escape(c) ? 1 : 0;
  // An array of 20,000 bytes holding 5 apostrophes and nothing else to escape gives 12 + 20,000 +
  // 5 + 2 = 20,019.
  const std::size_t form_size = kParseOpen.size() + json.size() + escapes + kParseClose.size();
  if (form_size >= parse_form_limit) return std::string(json);

  std::string out;
  out.reserve(form_size);
  out.append(kParseOpen);
  for (char c : json) {
    if (!needs_escape(c)) {
      out.push_back(c);
      continue;
    }
    out.push_back('\\');
    // The two characters \n of a JSON escape become \\n, so the literal evaluates back to the
    // original JSON text before JSON.parse reads it.
    out.push_back(c == '\n' ? 'n' : c == '\r' ? 'r' : c);
  }
  out.append(kParseClose);
  return out;
}

}  // namespace detail

std::string format_message(std::uint32_t id, std::string_view message) {
  return script(id, to_json_text(nlohmann::json(std::string(message))));
}

Result<std::string> format_raw(std::uint32_t id, std::string_view json) {
  OMBREL_TRY(check_json(json));
  return script(id, detail::embed_json(json, kMaxStringLiteral));
}

std::string format_raw_js(std::uint32_t id, std::string_view script_text) {
  return script(id, script_text);
}

}  // namespace ombrel::ipc

// Rendering of page-script templates. A template is fixed text with markers replaced at every
// occurrence: `__TEMPLATE_<name>__` takes a value as a "JSON.parse('…')" literal, `__RAW_<name>__`
// takes text as it is. Inserted text is never scanned again, so a value that happens to contain a
// marker stays as given. Pure functions of their arguments: any thread; they do not fail (text that
// is not valid UTF-8 is written with replacement characters).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrel::scripts {

// The literal form of a value: compact JSON with every backslash and single quote escaped, wrapped
// as JSON.parse('…'). The freezing form adds a reviver that freezes every parsed object.
[[nodiscard]] std::string json_parse_literal(const nlohmann::json& value, bool freeze = false);

// A JavaScript string literal (double-quoted JSON string) of the text.
[[nodiscard]] std::string js_string_literal(std::string_view text);

class Template {
 public:
  explicit Template(std::string_view text) : m_text(text) {}

  // Fills `__TEMPLATE_<name>__` with the literal form of the value.
  Template& value(std::string_view name, const nlohmann::json& value, bool freeze = false);
  // Fills `__RAW_<name>__` with the text.
  Template& raw(std::string_view name, std::string text);

  [[nodiscard]] std::string render() const;

 private:
  std::string_view m_text;
  std::vector<std::pair<std::string, std::string>> m_replacements;  // marker, text
};

}  // namespace ombrel::scripts

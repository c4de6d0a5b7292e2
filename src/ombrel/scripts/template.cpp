/*
 * Builds page scripts by splicing values into fixed text. The fill calls queue a marker with its
 * finished text, and the const render scans the template once and writes a new string. The
 * Template holds just a view of its text, so that text must outlive it.
 */
#include "ombrel/scripts/template.h"

#include "ombrel/base/json_text.h"

namespace ombrel::scripts {

std::string json_parse_literal(const nlohmann::json& value, bool freeze) {
  const std::string json = to_json_text(value);
  std::string out = "JSON.parse('";
  out.reserve(json.size() + 40);
  for (char c : json) {
    // A single quote in the value, as in it's, becomes \', so it cannot end the literal early.
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += '\'';
  if (freeze) out += ",(_,v)=>Object.freeze(v)";
  out += ')';
  return out;
}

std::string js_string_literal(std::string_view text) {
  return to_json_text(nlohmann::json(std::string(text)));
}

Template& Template::value(std::string_view name, const nlohmann::json& value, bool freeze) {
  m_replacements.emplace_back("__TEMPLATE_" + std::string(name) + "__",
                              json_parse_literal(value, freeze));
  return *this;
}

Template& Template::raw(std::string_view name, std::string text) {
  m_replacements.emplace_back("__RAW_" + std::string(name) + "__", std::move(text));
  return *this;
}

std::string Template::render() const {
  std::string out;
  out.reserve(m_text.size());
  std::size_t pos = 0;
  while (pos < m_text.size()) {
    const std::size_t next = m_text.find("__", pos);
    if (next == std::string_view::npos) break;
    const std::pair<std::string, std::string>* hit = nullptr;
    for (const auto& replacement : m_replacements) {
      if (m_text.compare(next, replacement.first.size(), replacement.first) == 0) {
        hit = &replacement;
        break;
      }
    }
    if (hit) {
      out.append(m_text, pos, next - pos);
      out += hit->second;
      pos = next + hit->first.size();
    } else {
      // Stepping one underscore, not two, lets a marker behind an extra underscore match:
      // ___RAW_x__ fails at 0 and hits at 1.
      out.append(m_text, pos, next + 1 - pos);
      pos = next + 1;
    }
  }
  out.append(m_text, pos);
  return out;
}

}  // namespace ombrel::scripts

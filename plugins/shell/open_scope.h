// The open scope: the regular expression that a path must match before `open` hands it to the
// system's opener. Built once from the plugin's configuration at set-up (a configured expression
// that does not compile fails with "invalid regex {}: {}"); afterwards immutable and usable
// from any thread. `open` fails with the validation text, or with the system's text when the
// opener cannot be started.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ombrel/base/result.h"
#include "plugins/shell/program.h"

namespace re2 {
class RE2;
}

namespace ombrel::shell {

// Accepts mailto:, tel:, http:// and https:// followed by a word character and at least one
// more character.
inline constexpr std::string_view kDefaultOpenExpression =
    R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

class OpenScope {
 public:
  // From the plugin's "shell" section (JSON null when there is none): its `open` key is true,
  // null or absent (the default expression), false (nothing may be opened) or an expression
  // that must match the whole path. A section that does not fit fails with the reader's text
  // of base/json_read.h.
  [[nodiscard]] static Result<OpenScope> from_config(const nlohmann::json& shell_section);
  [[nodiscard]] static Result<OpenScope> from_expression(std::string_view anchored_expression);
  static OpenScope disabled();

  // Checks `path` against the scope without opening anything.
  [[nodiscard]] Result<void> check(std::string_view path) const;

  // Checks, then starts the system's opener for `path` detached.
  [[nodiscard]] Result<void> open(std::string_view path, std::optional<Program> with) const;

  // The compiled expression, absent when opening is switched off.
  std::optional<std::string> expression() const;

 private:
  std::shared_ptr<const re2::RE2> m_regex;
};

}  // namespace ombrel::shell

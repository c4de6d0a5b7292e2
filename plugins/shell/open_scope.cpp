/*
 * Decides whether a path may be opened and, if so, starts the system's opener. The configuration
 * is decoded into a switch or an expression, which is compiled once; check matches each path
 * against it, and open runs check before it spawns anything. A scope without a compiled expression
 * refuses every path, so the disabled state needs no flag of its own.
 */
#include "plugins/shell/open_scope.h"

#include <re2/re2.h>

#include "ombrel/base/format.h"
#include "ombrel/base/log.h"
#include "ombrel/base/json_read.h"
#include "plugins/shell/detached.h"

namespace ombrel::shell {
namespace {

constexpr std::string_view kInvalidRegex = "invalid regex {}: {}";
constexpr std::string_view kValidationFailed =
    "Scoped command argument at position 0 was found, but failed regex validation {}";
// The pattern reported when opening is switched off: it can match nothing useful.
constexpr std::string_view kDisabledPattern = "ombrel^";
constexpr std::string_view kDisabledWarning =
    "open() command called but the plugin configuration denies calls from JavaScript; set "
    "`ombrel.conf.json > plugins > shell > open` to true or a validation regex string";

// The `open` key: a switch, or the expression that replaces the default one.
struct OpenConfig {
  bool enabled = true;
  // Empty when the key is `true`, which selects the default expression.
  std::optional<std::string> expression;
};

struct Config {
  std::optional<OpenConfig> open;
};

Result<void> decode(const json::Json& value, OpenConfig& out) {
  if (value.is_boolean()) {
    out.enabled = value.get<bool>();
  } else if (value.is_string()) {
    out.expression = value.get<std::string>();
  } else {
    return tl::unexpected(json::no_variant_matched("OpenConfig"));
  }
  return {};
}

}  // namespace

Result<OpenScope> OpenScope::from_expression(std::string_view anchored_expression) {
  RE2::Options options;
  // RE2 reports a bad pattern through ok() and error() instead of throwing; the text goes into the
  // result, not the log.
  options.set_log_errors(false);
  auto regex = std::make_shared<const re2::RE2>(anchored_expression, options);
  if (!regex->ok()) return fail(ombrel::format(kInvalidRegex, anchored_expression, regex->error()));
  OpenScope scope;
  scope.m_regex = std::move(regex);
  return scope;
}

OpenScope OpenScope::disabled() { return OpenScope{}; }

Result<OpenScope> OpenScope::from_config(const nlohmann::json& shell_section) {
  static const auto table = json::FieldTable<Config>("Config").field("open", &Config::open);
  Config config;
  if (!shell_section.is_null()) OMBREL_TRY(table.read(shell_section, config));
  const OpenConfig open = config.open.value_or(OpenConfig{});
  if (!open.enabled) return disabled();
  // The default brings its own leading anchor: "tel:12" passes but "tel:1" does not, since another
  // character must follow the first word character.
  if (!open.expression) return from_expression(kDefaultOpenExpression);
  // The group keeps an alternation inside the anchors: "a|b" must not become "^a|b$", where
  // the second branch could match anywhere after a hostile prefix.
  return from_expression("^(?:" + *open.expression + ")$");
}

// Gives the pattern as compiled: a configured "tel:\d+" comes back as "^(?:tel:\d+)$".
std::optional<std::string> OpenScope::expression() const {
  if (!m_regex) return std::nullopt;
  return m_regex->pattern();
}

Result<void> OpenScope::check(std::string_view path) const {
  if (!m_regex) {
    log::get("ombrel_plugin_shell::open")->warn(kDisabledWarning);
    return fail(ombrel::format(kValidationFailed, kDisabledPattern));
  }
  // PartialMatch accepts a match anywhere in the path, so only the anchors inside the pattern tie
  // it down.
  if (!RE2::PartialMatch(path, *m_regex))
    return fail(ombrel::format(kValidationFailed, m_regex->pattern()));
  return {};
}

Result<void> OpenScope::open(std::string_view path, std::optional<Program> with) const {
  OMBREL_TRY(check(path));
  return spawn_in_new_session(opener_command(platform::current(), path, with));
}

}  // namespace ombrel::shell

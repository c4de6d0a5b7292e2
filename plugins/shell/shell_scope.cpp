#include "plugins/shell/shell_scope.h"

#include <re2/re2.h>

#include <filesystem>

#include "ombrel/base/fatal.h"
#include "ombrel/base/format.h"
#include "ombrel/base/json_read.h"
#include "ombrel/path/path_plugin.h"

namespace ombrel::shell {

using Json = nlohmann::json;

namespace {
struct ValidatorRaw {
  std::string validator;
  bool raw = false;
};
}  // namespace

// Found by argument lookup from the list reader, so outside the unnamed namespace.
Result<void> decode(const Json& value, ScopeAllowedArg& out) {
  static const auto table = json::FieldTable<ValidatorRaw>("ShellAllowedArg")
                                .required("validator", &ValidatorRaw::validator)
                                .field("raw", &ValidatorRaw::raw);
  if (value.is_string()) {
    out.fixed = value.get<std::string>();
    return {};
  }
  ValidatorRaw rule;
  if (!value.is_object() || !table.read(value, rule))
    return tl::unexpected(json::no_variant_matched("ShellAllowedArg"));
  out.validator = compile_validator(rule.validator, rule.raw);
  return {};
}

namespace {

// `args` as written: true, false or a list of rules.
struct AllowedArgs {
  // Three states meet here: no value means any arguments, an empty list means none, and a filled
  // list gives one rule per position. The default is the empty list, so an entry that omits `args`
  // is not open to arbitrary arguments.
  std::optional<std::vector<ScopeAllowedArg>> rules = std::vector<ScopeAllowedArg>{};
};

struct EntryRaw {
  std::string name;
  std::optional<std::string> cmd;
  AllowedArgs args;
  bool sidecar = false;
};

Result<void> decode(const Json& value, AllowedArgs& out) {
  if (value.is_boolean()) {
    out.rules.reset();
    if (!value.get<bool>()) out.rules.emplace();
    return {};
  }
  if (!value.is_array()) return tl::unexpected(json::no_variant_matched("ShellAllowedArgs"));
  std::vector<ScopeAllowedArg> rules;
  OMBREL_TRY(json::decode(value, rules));
  out.rules = std::move(rules);
  return {};
}

bool is_empty_string(const ExecuteArgs& args) {
  const auto* text = std::get_if<std::string>(&args.value);
  return text && text->empty();
}

// The arguments the entry's rules allow for the page's `args`.
Result<std::vector<std::string>> allowed_arguments(const ScopeAllowedCommand& entry,
                                                   const ExecuteArgs& args) {
  // Without rules the page's value passes through unchanged. A single string stays one argument
  // and is not split: "a b" becomes {"a b"}.
  if (!entry.args) {
    if (const auto* one = std::get_if<std::string>(&args.value)) return std::vector{*one};
    if (const auto* list = std::get_if<std::vector<std::string>>(&args.value)) return *list;
    return std::vector<std::string>{};
  }
  const auto& rules = *entry.args;
  const auto* given = std::get_if<std::vector<std::string>>(&args.value);
  if (!given) {
    // With no list given, the call works only if the rules need nothing from the page: fixed rules
    // {"-v"} and no arguments yield {"-v"}. A non-empty string is refused even if it equals the
    // fixed text. An empty rule list counts as all fixed and yields no arguments.
    const bool all_fixed =
        std::all_of(rules.begin(), rules.end(), [](const auto& rule) { return !rule.validator; });
    if ((std::holds_alternative<std::monostate>(args.value) || is_empty_string(args)) && all_fixed) {
      std::vector<std::string> out;
      for (const auto& rule : rules) out.push_back(rule.fixed);
      return out;
    }
    return fail(ombrel::format(kUnexpectedFormat, entry.name));
  }
  std::vector<std::string> out;
  // The rules drive the loop, not the page's list. A fixed rule emits its own text and ignores the
  // value given at that position, which still has to be there to keep later ones aligned: rules
  // "-n" then \d+ turn {"x", "12"} into {"-n", "12"}. Values beyond the last rule are dropped.
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const auto& rule = rules[i];
    if (!rule.validator) {
      out.push_back(rule.fixed);
      continue;
    }
    // This bounds check must come before the match below, which indexes the page's list.
    if (i >= given->size())
      return fail(ombrel::format(kArgumentMissing, i, rule.validator->pattern()));
    // A whole-value match comes from the anchors added by compile_validator; a raw validator may
    // match any part of the value.
    if (!RE2::PartialMatch((*given)[i], *rule.validator))
      return fail(ombrel::format(kArgumentRefused, i, rule.validator->pattern()));
    out.push_back((*given)[i]);
  }
  return out;
}

}  // namespace

// For \d+ the compiled form is ^(?:\d+)$, which refuses "a1"; with `raw` the same text accepts it.
// The result is shared, so copies of a rule use one compiled expression.
std::shared_ptr<const re2::RE2> compile_validator(std::string_view validator, bool raw) {
  // The group keeps an alternation inside the anchors: "a|b" must not become "^a|b$".
  const std::string expression =
      raw ? std::string(validator) : "^(?:" + std::string(validator) + ")$";
  RE2::Options options;
  options.set_log_errors(false);
  auto regex = std::make_shared<const re2::RE2>(expression, options);
  if (!regex->ok()) fatal(ombrel::format("invalid regex {}: {}", expression, regex->error()));
  return regex;
}

Result<ScopeAllowedCommand> ScopeAllowedCommand::from_json(const Json& value) {
  static const auto table = json::FieldTable<EntryRaw>("EntryRaw")
                                .required("name", &EntryRaw::name)
                                .field("cmd", &EntryRaw::cmd)
                                .field("args", &EntryRaw::args)
                                .field("sidecar", &EntryRaw::sidecar);
  EntryRaw raw;
  OMBREL_TRY(table.read(value, raw));
  if (!raw.cmd && !raw.sidecar) return fail(std::string(kCommandRequired));
  return ScopeAllowedCommand{std::move(raw.name), raw.cmd.value_or(""), std::move(raw.args.rules),
                             raw.sidecar};
}

Result<ScopeAllowedCommand> ScopeAllowedCommand::from_scope_value(const Json& value,
                                                                  const AppHandle& app) {
  auto entry = OMBREL_TRY(from_json(value));
  if (!entry.command.empty()) {
    // If expansion fails, the command stays as written and the entry is still accepted.
    if (auto expanded = path::expand_variables(app, entry.command)) entry.command = *expanded;
  }
  return entry;
}

Result<Command> ShellScope::prepare(std::string_view name, const ExecuteArgs& args) const {
  return prepare_as(name, args, std::nullopt);
}

Result<Command> ShellScope::prepare_sidecar(std::string_view name, std::string_view sidecar_path,
                                            const ExecuteArgs& args) const {
  return prepare_as(name, args, sidecar_path);
}

Result<Command> ShellScope::prepare_as(std::string_view name, const ExecuteArgs& args,
                                       std::optional<std::string_view> sidecar_path) const {
  // The first entry with the name decides. A later duplicate is not tried, even when the first one
  // refuses the arguments.
  auto found = std::find_if(m_allowed.begin(), m_allowed.end(),
                            [&](const auto& entry) { return entry->name == name; });
  if (found == m_allowed.end()) return fail(ombrel::format(kScopedCommandNotFound, name));
  const ScopeAllowedCommand& entry = **found;
  // The flag is compared both ways: a sidecar entry cannot be run through prepare, nor an ordinary
  // one through prepare_sidecar.
  if (entry.sidecar != sidecar_path.has_value()) return fail(std::string(kImproperSidecarFlag));
  auto arguments = OMBREL_TRY(allowed_arguments(entry, args));
  Command command;
  if (sidecar_path) {
    // Only the last component names the program: "bin/tool" becomes "tool".
    const std::string last = std::filesystem::path(*sidecar_path).filename().string();
    auto sidecar = Command::sidecar(last);
    if (!sidecar) return fail(ombrel::format(kSidecarPathFailed, sidecar.error().message));
    command = std::move(*sidecar);
  } else {
    command = Command::create(entry.command);
  }
  // Set last, because both branches above replace the whole Command.
  command.args = std::move(arguments);
  return command;
}

// "tool.exe" matches an entry "tool.exe" or "tool", whichever is listed first, but "tool" does not
// match "tool.exe". The entry is returned as configured, not the name asked for. An absent list
// fails like one without a match.
Result<std::string> match_sidecar(const std::optional<std::vector<std::string>>& list,
                                  std::string_view name) {
  std::string_view bare = name;
  if (bare.ends_with(".exe")) bare.remove_suffix(4);
  if (list) {
    for (const auto& entry : *list) {
      if (entry == name || (bare.size() != name.size() && entry == bare)) return entry;
    }
  }
  return fail(ombrel::format(
      "sidecar not configured under `ombrel.conf.json > bundle > externalBin`: {}", name));
}

}  // namespace ombrel::shell

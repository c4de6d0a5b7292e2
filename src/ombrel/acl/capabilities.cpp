/*
 * Turns the capabilities document into the tables that the authority answers from, refusing it at
 * the first mistake. `parse_capabilities` checks the outer shape, then has `read_entries` spread
 * each grant or denial over the commands it names and `read_scope` fill the scopes. The links
 * between the two are checked last, when both sides are complete. The tables are built in a local
 * object, so a failure leaves nothing half-read behind.
 */
#include "ombrel/acl/capabilities.h"

#include <charconv>
#include <initializer_list>
#include <string_view>

#include "ombrel/base/format.h"

namespace ombrel::acl {
namespace {

using Json = nlohmann::json;

// Unknown members are refused: a misspelt "denied" or "webviews" would otherwise widen access.
[[nodiscard]] Result<void> only_members(const Json& object, std::string_view where,
                                        std::initializer_list<std::string_view> allowed) {
  // Callers make sure of an object first; for an array, `items()` would hand out the indices as
  // keys.
  for (const auto& [key, _] : object.items()) {
    bool known = false;
    for (auto name : allowed) known = known || key == name;
    if (!known)
      return fail(ombrel::format("invalid capabilities: {}: unknown member `{}`", where, key));
  }
  return {};
}

// A member left out gives an empty list, which matches no label. A grant needs a match in
// "windows" or "webviews", so one that leaves out both covers no caller.
[[nodiscard]] Result<std::vector<web::Glob>> read_globs(const Json& entry, std::string_view member,
                                                        std::string_view where) {
  std::vector<web::Glob> globs;
  auto found = entry.find(member);
  if (found == entry.end()) return globs;
  if (!found->is_array())
    return fail(ombrel::format("invalid capabilities: {}: `{}` must be an array", where, member));
  for (const auto& item : *found) {
    if (!item.is_string())
      return fail(
          ombrel::format("invalid capabilities: {}: `{}` must hold strings", where, member));
    auto glob = web::Glob::parse(item.get<std::string>());
    if (!glob)
      return fail(ombrel::format("invalid capabilities: {}: label pattern `{}`: {}", where,
                                 item.get<std::string>(), glob.error().message));
    globs.push_back(std::move(*glob));
  }
  return globs;
}

[[nodiscard]] Result<ExecutionContext> read_context(const Json& entry, std::string_view where) {
  auto found = entry.find("context");
  if (found == entry.end())
    return fail(ombrel::format("invalid capabilities: {}: missing `context`", where));
  // Another string than "local" falls through to the error at the end, as does an object of the
  // wrong shape.
  if (found->is_string() && found->get<std::string>() == "local") return ExecutionContext::local();
  // The size test stands in for `only_members` here: {"remote": "...", "windows": []} is refused
  // rather than read with its second member ignored.
  if (found->is_object() && found->size() == 1 && found->contains("remote") &&
      (*found)["remote"].is_string()) {
    const auto text = (*found)["remote"].get<std::string>();
    auto pattern = RemoteUrlPattern::parse(text);
    if (!pattern)
      return fail(ombrel::format("invalid capabilities: {}: remote pattern `{}`: {}", where, text,
                                 pattern.error().message));
    return ExecutionContext::remote(std::move(*pattern));
  }
  return fail(ombrel::format(
      "invalid capabilities: {}: `context` must be \"local\" or {\"remote\": <pattern>}", where));
}

// Expands one list of grant objects into `table`, keyed by full command name.
[[nodiscard]] Result<void> read_entries(
    const Json& document, std::string_view member,
    GrantTable& table) {
  // Absence is fine for "denied"; for "grants" the caller has already ruled it out.
  auto list = document.find(member);
  if (list == document.end()) return {};
  if (!list->is_array())
    return fail(ombrel::format("invalid capabilities: `{}` must be an array", member));

  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& entry = (*list)[i];
    // Names the entry in error texts by its place from zero: the third grant is "grants 2".
    const std::string where = ombrel::format("{} {}", member, i);
    if (!entry.is_object())
      return fail(ombrel::format("invalid capabilities: {}: must be an object", where));
    OMBREL_TRY(
        only_members(entry, where, {"context", "windows", "webviews", "commands", "scopeKey"}));

    ResolvedCommand resolved;
    resolved.context = OMBREL_TRY(read_context(entry, where));
    resolved.windows = OMBREL_TRY(read_globs(entry, "windows", where));
    resolved.webviews = OMBREL_TRY(read_globs(entry, "webviews", where));
    if (auto key = entry.find("scopeKey"); key != entry.end()) {
      // JSON built in code may hold 5 as a signed integer, so both number kinds are taken. The
      // sign has to be tested before the conversion below, which would turn -1 into
      // 18446744073709551615 without an error. A float such as 1.0 is refused.
      if (!key->is_number_unsigned() &&
          !(key->is_number_integer() && key->get<std::int64_t>() >= 0))
        return fail(ombrel::format(
            "invalid capabilities: {}: `scopeKey` must be an unsigned integer", where));
      resolved.scope_key = key->get<ScopeKey>();
    }

    // Unlike the label lists, this member is required. An empty array passes and adds nothing to
    // the table.
    auto commands = entry.find("commands");
    if (commands == entry.end() || !commands->is_array())
      return fail(ombrel::format("invalid capabilities: {}: `commands` must be an array", where));
    for (const auto& command : *commands) {
      if (!command.is_string() || command.get_ref<const std::string&>().empty())
        return fail(
            ombrel::format("invalid capabilities: {}: `commands` must hold command names", where));
      // Each command gets its own copy of the entry: a grant naming two commands with scope key 7
      // leaves two entries that both point at scope 7. Appending keeps document order, which
      // `resolve_access` passes on to its callers.
      table[command.get<std::string>()].push_back(resolved);
    }
  }
  return {};
}

[[nodiscard]] Result<ResolvedScope> read_scope(const Json& scope, std::string_view where) {
  if (!scope.is_object())
    return fail(ombrel::format("invalid capabilities: {}: must be an object", where));
  OMBREL_TRY(only_members(scope, where, {"allow", "deny"}));
  ResolvedScope resolved;
  // Pairs each member name with the field it fills, so both lists pass the same checks. A list
  // left out stays empty.
  for (auto [member, out] : {std::pair{"allow", &resolved.allow}, {"deny", &resolved.deny}}) {
    auto list = scope.find(member);
    if (list == scope.end()) continue;
    if (!list->is_array())
      return fail(ombrel::format("invalid capabilities: {}: `{}` must be an array", where, member));
    for (const auto& value : *list) out->push_back(Value::from_json(value));
  }
  return resolved;
}

}  // namespace

Result<ResolvedAcl> parse_capabilities(const Json& capabilities) {
  if (!capabilities.is_object()) return fail("invalid capabilities: expected an object");
  // Checked before anything is read, so a misspelt "denied" stops the parse instead of leaving the
  // denials empty.
  OMBREL_TRY(only_members(capabilities, "document",
                          {"grants", "denied", "commandScopes", "globalScopes", "hasAppManifest"}));
  if (!capabilities.contains("grants")) return fail("invalid capabilities: missing `grants`");

  ResolvedAcl acl;
  OMBREL_TRY(read_entries(capabilities, "grants", acl.grants));
  OMBREL_TRY(read_entries(capabilities, "denied", acl.denials));

  if (auto scopes = capabilities.find("commandScopes"); scopes != capabilities.end()) {
    if (!scopes->is_object())
      return fail("invalid capabilities: `commandScopes` must be an object");
    for (const auto& [text, scope] : scopes->items()) {
      ScopeKey key = 0;
      // JSON member names are strings, so the key is parsed here, and it must use up the whole
      // text: "12" gives 12, while "12x" stops early at the x. An empty text, a sign or a number
      // beyond 64 bits is refused too.
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), key);
      if (ec != std::errc() || end != text.data() + text.size())
        return fail(ombrel::format("invalid capabilities: scope key `{}` is not a number", text));
      acl.command_scopes[key] = OMBREL_TRY(read_scope(scope, "command scope " + text));
    }
  }
  if (auto scopes = capabilities.find("globalScopes"); scopes != capabilities.end()) {
    if (!scopes->is_object()) return fail("invalid capabilities: `globalScopes` must be an object");
    // Plugin names are taken as written; one that no plugin bears is not an error here.
    for (const auto& [plugin, scope] : scopes->items())
      acl.global_scopes[plugin] = OMBREL_TRY(read_scope(scope, "global scope " + plugin));
  }

  // A grant pointing at a scope that does not exist would fail every call it covers.
  for (const auto* table : {&acl.grants, &acl.denials}) {
    for (const auto& [command, entries] : *table) {
      for (const auto& entry : entries) {
        // Entries without a key need no scope, and a scope that no entry points at is accepted.
        if (entry.scope_key && !acl.command_scopes.contains(*entry.scope_key))
          return fail(ombrel::format("invalid capabilities: {}: no command scope with key {}",
                                     command, *entry.scope_key));
      }
    }
  }

  if (auto manifest = capabilities.find("hasAppManifest"); manifest != capabilities.end()) {
    if (!manifest->is_boolean())
      return fail("invalid capabilities: `hasAppManifest` must be a boolean");
    acl.has_app_manifest = manifest->get<bool>();
  }
  return acl;
}

}  // namespace ombrel::acl

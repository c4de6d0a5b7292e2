/*
 * Decides a call from the grant tables and serves the scopes behind it. `resolve_access` tries the
 * denials first, then the grants, and the scope keys in the entries it returns lead the header's
 * templates to the lookups here and on to `decoded`. The cache is the one thing shared that
 * changes, hence the lock.
 */
#include "ombrel/acl/authority.h"

#include <algorithm>

#include "ombrel/base/format.h"

namespace ombrel::acl {
namespace {

constexpr std::string_view kScopeError = "error deserializing scope: {}";

bool any_matches(const std::vector<web::Glob>& globs, std::string_view label) {
  return std::any_of(globs.begin(), globs.end(),
                     [&](const web::Glob& glob) { return glob.matches(label); });
}

}  // namespace

namespace detail {
tl::unexpected<Error> scope_error(std::string_view message) {
  return fail(ombrel::format(kScopeError, message));
}
}  // namespace detail

RuntimeAuthority::RuntimeAuthority(ResolvedAcl acl) : m_acl(std::move(acl)) {}

std::optional<std::vector<ResolvedCommand>> RuntimeAuthority::resolve_access(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const Origin& origin) const {
  // A denial is compared by context alone; its window and web view patterns play no part.
  if (auto denied = m_acl.denials.find(command); denied != m_acl.denials.end()) {
    for (const auto& entry : denied->second)
      if (entry.context.matches(origin)) return std::nullopt;
  }

  auto granted = m_acl.grants.find(command);
  if (granted == m_acl.grants.end()) return std::nullopt;

  std::vector<ResolvedCommand> kept;
  for (const auto& entry : granted->second) {
    if (!entry.context.matches(origin)) continue;
    // One list is enough: windows ["main"] with no web views covers each web view in "main". With
    // both lists empty an entry covers no caller.
    if (any_matches(entry.webviews, webview_label) || any_matches(entry.windows, window_label))
      kept.push_back(entry);
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

const ResolvedScope* RuntimeAuthority::command_scope_of(ScopeKey key) const {
  auto found = m_acl.command_scopes.find(key);
  return found == m_acl.command_scopes.end() ? nullptr : &found->second;
}

const ResolvedScope* RuntimeAuthority::global_scope_of(std::string_view plugin) const {
  auto found = m_acl.global_scopes.find(std::string(plugin));
  return found == m_acl.global_scopes.end() ? nullptr : &found->second;
}

// `key` must name the type that `decode` builds: callers cast the erased pointer back unchecked.
Result<RuntimeAuthority::Erased> RuntimeAuthority::decoded(const ResolvedScope& scope, CacheKey key,
                                                           const Decoder& decode) const {
  {
    std::lock_guard lock(m_cache_mutex);
    if (auto cached = m_cache.find(key); cached != m_cache.end()) return cached->second;
  }
  // Decoding runs unlocked: a decoder may call back into the application.
  auto values = decode(scope);
  if (!values) return detail::scope_error(values.error().message);
  std::lock_guard lock(m_cache_mutex);
  // Another thread may have decoded the same scope meanwhile; the first result stays.
  return m_cache.try_emplace(std::move(key), std::move(*values)).first->second;
}

}  // namespace ombrel::acl

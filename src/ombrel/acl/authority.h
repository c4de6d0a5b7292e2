// The permission authority: which grants allow a call, given the full command name, the calling
// window and web view labels and the caller's origin; and the scopes attached to those grants,
// decoded into a plugin's own type on first use and cached for the process's life.
//
// Built once from the build-time capabilities and shared by all web views. Every method may be
// called from any thread: the grant tables never change, and one internal lock guards the
// scope caches (it is never held while a scope value is decoded, so a decoder may call into the
// application). `resolve_access` cannot fail: no grant is answered with nothing. Scope
// extraction fails with "error deserializing scope: {}" and caches nothing for that key.
#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "ombrel/acl/resolved.h"
#include "ombrel/base/result.h"

namespace ombrel::acl {

// A plugin's scope type. Either it decodes itself from a scope value's JSON form with access to
// the caller's context (the application handle):
//   static Result<T> from_scope_value(const nlohmann::json& value, const Context& context);
// or it is read with nlohmann's `from_json` for T, whose exception text becomes the error.
template <class T, class Context>
concept ScopeObject = requires(const nlohmann::json& value, const Context& context) {
  { T::from_scope_value(value, context) } -> std::same_as<Result<T>>;
}
|| requires(const nlohmann::json& value) { value.get<T>(); };

template <class T>
struct ScopeValues {
  std::vector<std::shared_ptr<const T>> allow;
  std::vector<std::shared_ptr<const T>> deny;
};

// The scope of the grants that allowed one call, in grant order.
template <class T>
struct CommandScope : ScopeValues<T> {};

// A plugin's scope for all of its commands.
template <class T>
struct GlobalScope : ScopeValues<T> {};

class RuntimeAuthority {
 public:
  explicit RuntimeAuthority(ResolvedAcl acl);

  // The grants that allow `command` for the caller, in table order, or nothing when a matching
  // denial exists or no grant covers the caller.
  std::optional<std::vector<ResolvedCommand>> resolve_access(std::string_view command,
                                                             std::string_view window_label,
                                                             std::string_view webview_label,
                                                             const Origin& origin) const;

  bool has_app_manifest() const { return m_acl.has_app_manifest; }

  // The scope values of the grants that `resolve_access` returned for a call (nothing when the
  // call needed no grant: empty lists).
  template <class T, class Context>
  requires ScopeObject<T, Context>
  [[nodiscard]] Result<CommandScope<T>> command_scope(
      const std::optional<std::vector<ResolvedCommand>>& grants, const Context& context) const;

  // The global scope of `plugin` (empty lists when it has none).
  template <class T, class Context>
  requires ScopeObject<T, Context>
  [[nodiscard]] Result<GlobalScope<T>> global_scope(std::string_view plugin,
                                                    const Context& context) const;

 private:
  using Erased = std::shared_ptr<const void>;
  using Decoder = std::function<Result<Erased>(const ResolvedScope&)>;
  struct CacheKey {
    std::variant<ScopeKey, std::string> scope;
    std::type_index type;
    auto operator<=>(const CacheKey&) const = default;
  };

  template <class T, class Context>
  static Decoder decoder(const Context& context);

  // The decoded values for one scope and one type, from the cache or decoded now.
  [[nodiscard]] Result<Erased> decoded(const ResolvedScope& scope, CacheKey key,
                                       const Decoder& decode) const;
  const ResolvedScope* command_scope_of(ScopeKey key) const;
  const ResolvedScope* global_scope_of(std::string_view plugin) const;

  const ResolvedAcl m_acl;
  mutable std::mutex m_cache_mutex;
  mutable std::map<CacheKey, Erased> m_cache;
};

namespace detail {
tl::unexpected<Error> scope_error(std::string_view message);
}

template <class T, class Context>
RuntimeAuthority::Decoder RuntimeAuthority::decoder(const Context& context) {
  return [&context](const ResolvedScope& scope) -> Result<Erased> {
    auto decode_one = [&](const Value& value) -> Result<std::shared_ptr<const T>> {
      const nlohmann::json json = value.to_json();
      if constexpr (requires { T::from_scope_value(json, context); }) {
        auto decoded = OMBREL_TRY(T::from_scope_value(json, context));
        return std::make_shared<const T>(std::move(decoded));
      } else {
        try {
          return std::make_shared<const T>(json.get<T>());
        } catch (const std::exception& e) {
          return fail(e.what());
        }
      }
    };
    auto values = std::make_shared<ScopeValues<T>>();
    for (const auto& value : scope.allow) values->allow.push_back(OMBREL_TRY(decode_one(value)));
    for (const auto& value : scope.deny) values->deny.push_back(OMBREL_TRY(decode_one(value)));
    return Erased(std::move(values));
  };
}

template <class T, class Context>
requires ScopeObject<T, Context> Result<CommandScope<T>> RuntimeAuthority::command_scope(
    const std::optional<std::vector<ResolvedCommand>>& grants, const Context& context)
const {
  CommandScope<T> result;
  if (!grants) return result;
  const Decoder decode = decoder<T>(context);
  for (const auto& grant : *grants) {
    if (!grant.scope_key) continue;
    const ResolvedScope* scope = command_scope_of(*grant.scope_key);
    if (!scope)
      return detail::scope_error("no command scope with key " + std::to_string(*grant.scope_key));
    const Erased erased =
        OMBREL_TRY(decoded(*scope, CacheKey{*grant.scope_key, typeid(T)}, decode));
    const auto& values = *static_cast<const ScopeValues<T>*>(erased.get());
    result.allow.insert(result.allow.end(), values.allow.begin(), values.allow.end());
    result.deny.insert(result.deny.end(), values.deny.begin(), values.deny.end());
  }
  return result;
}

template <class T, class Context>
requires ScopeObject<T, Context> Result<GlobalScope<T>> RuntimeAuthority::global_scope(
    std::string_view plugin, const Context& context)
const {
  GlobalScope<T> result;
  const ResolvedScope* scope = global_scope_of(plugin);
  if (!scope) return result;
  const Erased erased =
      OMBREL_TRY(decoded(*scope, CacheKey{std::string(plugin), typeid(T)}, decoder<T>(context)));
  const auto& values = *static_cast<const ScopeValues<T>*>(erased.get());
  result.allow = values.allow;
  result.deny = values.deny;
  return result;
}

}  // namespace ombrel::acl

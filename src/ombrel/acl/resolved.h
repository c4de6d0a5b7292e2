// Grants as the permission authority holds them: where a caller must be (`ExecutionContext`),
// which windows and web views a grant covers, and the scopes attached to grants. Built once from
// the build-time capabilities, then immutable and shared by every thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ombrel/acl/remote_url_pattern.h"
#include "ombrel/acl/value.h"
#include "ombrel/web/glob.h"
#include "ombrel/web/url.h"

namespace ombrel::acl {

using ScopeKey = std::uint64_t;

// Where a call comes from: the application's own content, or a remote page at a URL.
class Origin {
 public:
  static Origin local() { return Origin(); }
  static Origin remote(web::Url url) { return Origin(std::move(url)); }

  bool is_local() const { return !m_url; }
  const web::Url* url() const { return m_url ? &*m_url : nullptr; }

 private:
  Origin() = default;
  explicit Origin(web::Url url) : m_url(std::move(url)) {}
  std::optional<web::Url> m_url;
};

// Where a caller must be for a grant or denial to apply.
class ExecutionContext {
 public:
  static ExecutionContext local() { return ExecutionContext(); }
  static ExecutionContext remote(RemoteUrlPattern pattern) {
    return ExecutionContext(std::move(pattern));
  }

  bool is_local() const { return !m_remote; }
  const RemoteUrlPattern* remote_pattern() const { return m_remote ? &*m_remote : nullptr; }

  // Local content matches a local context only; a remote URL only a remote context whose
  // pattern covers it.
  bool matches(const Origin& origin) const {
    if (origin.is_local() || !m_remote) return origin.is_local() && !m_remote;
    return m_remote->test(*origin.url());
  }

 private:
  ExecutionContext() = default;
  explicit ExecutionContext(RemoteUrlPattern pattern) : m_remote(std::move(pattern)) {}
  std::optional<RemoteUrlPattern> m_remote;
};

// One grant or one denial.
struct ResolvedCommand {
  ExecutionContext context = ExecutionContext::local();
  std::vector<web::Glob> windows;
  std::vector<web::Glob> webviews;
  std::optional<ScopeKey> scope_key;
};

struct ResolvedScope {
  std::vector<Value> allow;
  std::vector<Value> deny;
};

// Entries by full command name; looked up by a view of the caller's name, without a copy.
using GrantTable = std::map<std::string, std::vector<ResolvedCommand>, std::less<>>;

// Everything the authority is built from. Maps are in byte order of their keys.
struct ResolvedAcl {
  GrantTable grants;
  GrantTable denials;
  std::map<ScopeKey, ResolvedScope> command_scopes;
  std::map<std::string, ResolvedScope> global_scopes;
  bool has_app_manifest = false;
};

}  // namespace ombrel::acl

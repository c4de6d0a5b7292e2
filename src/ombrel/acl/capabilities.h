// Reads the build-time capabilities (the "capabilities" member of the application context) into
// the authority's tables. Runs once, at context creation, on the context thread. Fails with a
// text naming the offending grant for a malformed document, a label or URL pattern that does not
// compile, or a scope key without a scope; the caller turns that into the context failure.
//
// Shape:
//   {"grants": [{"context": "local" | {"remote": "<URL pattern>"},
//                "windows": ["<glob>", ...], "webviews": ["<glob>", ...],
//                "commands": ["plugin:<plugin>|<command>", ...], "scopeKey": <uint>}, ...],
//    "denied": [ same shape ],
//    "commandScopes": {"<uint>": {"allow": [...], "deny": [...]}},
//    "globalScopes": {"<plugin>": {"allow": [...], "deny": [...]}},
//    "hasAppManifest": false}
// Only "grants" is required; "windows", "webviews" and "scopeKey" may be left out.
#pragma once

#include <nlohmann/json.hpp>

#include "ombrel/acl/resolved.h"
#include "ombrel/base/result.h"

namespace ombrel::acl {

// Each command's entries keep the order of the grants that name it.
[[nodiscard]] Result<ResolvedAcl> parse_capabilities(const nlohmann::json& capabilities);

}  // namespace ombrel::acl

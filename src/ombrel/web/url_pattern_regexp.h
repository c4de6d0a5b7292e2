// Rewrites a URL pattern's regular expression (JavaScript syntax with the "v" flag) into RE2's
// dialect: character classes, including nested classes, set subtraction and intersection and
// Unicode property escapes, become explicit code-point ranges; code-point escapes and named
// groups get RE2's spelling. Pure function, any thread. Syntax that has no RE2 form (class
// strings \q{...}, malformed classes) fails with an "invalid URL pattern: " message; what RE2
// itself refuses (lookaround, backreferences) is reported when RE2 compiles the result.
#pragma once

#include <string>
#include <string_view>

#include "ombrel/base/result.h"

namespace ombrel::web::url_pattern_detail {

[[nodiscard]] Result<std::string> to_re2_dialect(std::string_view regexp);

}  // namespace ombrel::web::url_pattern_detail

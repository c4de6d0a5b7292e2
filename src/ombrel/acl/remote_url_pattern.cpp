/*
 * Compiles a remote pattern, widening the parts left open, and tests URLs against it; parse must
 * come first, as it is what fills m_pattern.
 */
#include "ombrel/acl/remote_url_pattern.h"

namespace ombrel::acl {

Result<RemoteUrlPattern> RemoteUrlPattern::parse(std::string_view text) {
  auto parsed = OMBREL_TRY(web::UrlPattern::parse(text));

  const bool widen_search = parsed.search().empty();
  const bool widen_hash = parsed.hash().empty();
  const bool widen_path = parsed.pathname().empty() || parsed.pathname() == "/";
  if (widen_search || widen_hash || widen_path) {
    // The pattern is compiled again from its parts. Protocol, credentials, host and port are
    // carried over as they were, so widening adds no other origin; a path such as "/docs" also
    // stays.
    web::UrlPatternInit init;
    init.protocol = parsed.protocol();
    init.username = parsed.username();
    init.password = parsed.password();
    init.hostname = parsed.hostname();
    init.port = parsed.port();
    init.pathname = widen_path ? "*" : parsed.pathname();
    init.search = widen_search ? "*" : parsed.search();
    init.hash = widen_hash ? "*" : parsed.hash();
    parsed = OMBREL_TRY(web::UrlPattern::from_init(init));
  }

  RemoteUrlPattern pattern;
  pattern.m_text = std::string(text);
  pattern.m_pattern = std::make_shared<const web::UrlPattern>(std::move(parsed));
  return pattern;
}

bool RemoteUrlPattern::test(const web::Url& url) const { return m_pattern->test(url); }

}  // namespace ombrel::acl

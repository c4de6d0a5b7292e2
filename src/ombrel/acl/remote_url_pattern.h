// The URL pattern of a remote grant: the text as written in the capabilities and the URLPattern
// compiled from it, with search, hash and a bare "/" path widened to "*" so that an origin
// alone covers every page of it. Immutable after parsing; test from any thread. Parsing fails
// with the URL pattern compiler's message.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ombrel/base/result.h"
#include "ombrel/web/url.h"
#include "ombrel/web/url_pattern.h"

namespace ombrel::acl {

class RemoteUrlPattern {
 public:
  [[nodiscard]] static Result<RemoteUrlPattern> parse(std::string_view text);

  // Matching never fails: a URL that the pattern cannot match is simply not covered.
  bool test(const web::Url& url) const;

  const std::string& text() const { return m_text; }
  const web::UrlPattern& pattern() const { return *m_pattern; }

 private:
  std::string m_text;
  std::shared_ptr<const web::UrlPattern> m_pattern;
};

}  // namespace ombrel::acl

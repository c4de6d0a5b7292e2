// Compiles arbitrary bytes as a URL pattern constructor string (with a fixed base, so relative
// patterns compile too) and matches it against a few URLs, including the input itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ombrel/web/url_pattern.h"

using ombrel::web::Url;
using ombrel::web::UrlPattern;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool ignore_case = size > 0 && (data[0] & 1);
  auto pattern = UrlPattern::parse(text, "https://example.com/base/", {ignore_case});
  if (!pattern) return 0;
  (void)pattern->has_regexp_groups();
  for (std::string_view input : {text, std::string_view("https://example.com/base/x?y#z"),
                                 std::string_view("https://u:p@[::1]:8080/a/b")}) {
    auto url = Url::parse(input, "https://example.com/base/");
    if (!url) continue;
    const bool tested = pattern->test(*url);
    const auto result = pattern->exec(*url);
    if (tested != result.has_value()) std::abort();
    if (result && result->pathname.input != url->pathname()) std::abort();
  }
  // The normalised component patterns compile again.
  ombrel::web::UrlPatternInit init;
  init.protocol = pattern->protocol();
  init.username = pattern->username();
  init.password = pattern->password();
  init.hostname = pattern->hostname();
  init.port = pattern->port();
  init.pathname = pattern->pathname();
  init.search = pattern->search();
  init.hash = pattern->hash();
  (void)UrlPattern::from_init(init, {ignore_case});
  return 0;
}

/*
 * Checks labels one UTF-8 code point at a time and reduces a URL to the origin text of its page.
 * The two functions are independent and keep no state.
 */
#include "ombrel/manager/label.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "ombrel/web/url.h"

namespace ombrel {

// An empty label passes, since the loop never runs; "main-2" passes and "a b" fails at the space.
bool is_valid_label(std::string_view label) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(label.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(label.data(), i, length, c);
    // U8_NEXT advances i and yields a negative value for malformed UTF-8.
    if (c < 0) return false;
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    const auto type = u_charType(c);
    const bool numeric =
        type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
    if (!numeric && !u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return false;
  }
  return true;
}

std::string window_origin(std::string_view url) {
  auto parsed = web::Url::parse(url);
  if (!parsed || parsed->scheme() == "data" || !parsed->has_host() || parsed->hostname().empty()) {
    return "null";
  }
  std::string origin = std::string(parsed->scheme()) + "://" + parsed->hostname();
  if (auto port = parsed->port(); !port.empty()) origin += ":" + port;
  return origin;
}

}  // namespace ombrel

// A URL read from JSON by the record readers of base/json_read.h, which find it by the type
// (argument-dependent lookup): a string holding an absolute URL. Pure; any thread. A failure
// carries the strict decoder's text, the URL parser's reason reading as what was expected.
// Inline, so that web/ itself does not link the JSON readers.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "ombrel/base/json_read.h"
#include "ombrel/base/result.h"
#include "ombrel/web/url.h"

namespace ombrel::web {

[[nodiscard]] inline Result<void> decode(const json::Json& value, Url& out) {
  if (!value.is_string()) {
    return tl::unexpected(json::invalid_type(value, "a string representing an URL"));
  }
  auto url = Url::parse(value.get_ref<const std::string&>());
  if (!url) {
    std::string_view reason = url.error().message;
    constexpr std::string_view kPrefix = "invalid URL: ";
    reason = reason.starts_with(kPrefix) ? reason.substr(kPrefix.size()) : "an absolute URL";
    return tl::unexpected(json::invalid_value(value, reason));
  }
  out = std::move(*url);
  return {};
}

}  // namespace ombrel::web

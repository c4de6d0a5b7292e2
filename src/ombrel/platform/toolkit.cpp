/*
 * Delivers a request's body at most once and within a size limit, and finds its headers whatever
 * their case.
 */
#include "ombrel/platform/toolkit.h"

#include <strings.h>

#include "ombrel/base/format.h"

namespace ombrel::platform {

RequestBody::RequestBody(std::string bytes)
    : m_reader([bytes = std::move(bytes)](std::size_t limit, Done done) mutable {
        if (bytes.size() > limit) return done(fail(format(kBodyTooLarge, limit)));
        done(std::move(bytes));
      }) {}

void RequestBody::read(std::size_t limit, Done done) {
  if (!m_reader) return done(std::string());
  // Emptied before the call, so a second read, even from inside `done`, answers an empty string.
  std::exchange(m_reader, nullptr)(limit, std::move(done));
}

std::optional<std::string> SchemeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace ombrel::platform

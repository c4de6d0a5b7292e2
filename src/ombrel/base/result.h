// Failures as values. Every fallible operation returns `Result<T>`; the error carries the fixed
// text that reaches logs and pages unchanged. Any thread.
#pragma once

#include <string>
#include <tl/expected.hpp>
#include <utility>

namespace ombrel {

struct Error {
  std::string message;

  bool operator==(const Error&) const = default;
};

template <class T = void>
using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(std::string message) {
  return tl::unexpected<Error>(Error{std::move(message)});
}

namespace detail {
template <class T>
T take(tl::expected<T, Error>&& result) {
  return std::move(result).value();
}
inline void take(tl::expected<void, Error>&&) {}
}  // namespace detail

}  // namespace ombrel

// Evaluates a Result; returns its error from the enclosing function, else yields its value.
// Bind it to a local rather than use it inside a braced list or after other temporaries of one
// expression: leaving a statement expression early does not destroy temporaries already built.
#define OMBREL_TRY(expr)                                                                   \
  ({                                                                                       \
    auto&& ombrel_try_result_ = (expr);                                                    \
    if (!ombrel_try_result_) return tl::unexpected(std::move(ombrel_try_result_).error()); \
    ::ombrel::detail::take(std::move(ombrel_try_result_));                                 \
  })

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
template <class T, class E>
T take(tl::expected<T, E>&& result) {
  return std::move(*result);
}
template <class E>
void take(tl::expected<void, E>&&) {}
}  // namespace detail

}  // namespace ombrel

// Evaluates a `tl::expected` of any error type (a Result, a subsystem's own result); returns its
// error from the enclosing function, which must be able to hold it, else yields its value.
// Bind it to a local rather than use it inside a braced list or after other temporaries of one
// expression: leaving a statement expression early does not destroy temporaries already built.
#define OMBREL_TRY(expr)                                                                   \
  ({                                                                                       \
    auto&& ombrel_try_result_ = (expr);                                                    \
    if (!ombrel_try_result_) return tl::unexpected(std::move(ombrel_try_result_).error()); \
    ::ombrel::detail::take(std::move(ombrel_try_result_));                                 \
  })

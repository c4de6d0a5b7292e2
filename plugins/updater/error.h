// The update plugin's one error type: a kind, each with its fixed text, and the carried text of
// the lower-level failure where the kind wraps one. Plain value; any thread.
#pragma once

#include <string>
#include <system_error>
#include <tl/expected.hpp>

#include "ombrel/base/result.h"

namespace ombrel::updater {

enum class ErrorKind {
  NoEndpoints,
  Io,
  Json,
  NoRelease,
  UnsupportedArch,
  UnsupportedOs,
  ExtractPath,
  UrlParse,
  Request,
  TargetNotFound,
  TargetsNotFound,
  Network,
  SignatureCheck,
  Base64,
  SignatureNotText,
  DebInstallFailed,
  HttpBuild,
  InvalidHeaderValue,
  InvalidHeaderName,
  FormatDate,
  InsecureTransportProtocol,
  Framework,
};

struct Error {
  // `carried` is the lower-level failure's text for the kinds that wrap one, the inserted value
  // for the kinds whose text has one, and ignored otherwise.
  Error(ErrorKind kind, std::string carried = {}, std::error_code io_code = {});

  // An `Io` failure: the operating system's message unless a text is given.
  static Error io(std::error_code code, std::string text = {});

  ErrorKind kind;
  // The text the page and the logs see.
  std::string message;
  // For `Io`: what the operating system reported (empty when the failure had no code).
  std::error_code io_code;

  operator ombrel::Error() const { return ombrel::Error{message}; }
  bool operator==(const Error&) const = default;
};

template <class T = void>
using Result = tl::expected<T, Error>;

inline tl::unexpected<Error> fail(ErrorKind kind, std::string carried = {}) {
  return tl::unexpected<Error>(Error(kind, std::move(carried)));
}

}  // namespace ombrel::updater

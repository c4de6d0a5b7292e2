// Why a top-level load failed, as a backend reads its engine's error. Plain value.
#pragma once

namespace ombrel::platform {

enum class LoadError {
  ConnectionRefused,
  HostNotFound,  // DNS
  HostUnreachable,
  NetworkUnreachable,
  TimedOut,
  ConnectionLost,  // closed or reset before a response
  Certificate,
  Cancelled,  // a newer navigation replaced it
  Other,
};

}  // namespace ombrel::platform

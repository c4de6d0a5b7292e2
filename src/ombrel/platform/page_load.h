// A top-level page load as a backend reports it: its events, and why it failed as the backend
// reads its engine's error. Plain values.
#pragma once

namespace ombrel::platform {

// Committed: the new document replaced the old one.
enum class PageLoadEvent { Started, Committed, Finished };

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

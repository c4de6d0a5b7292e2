// A top-level page load as a backend reports it: its events, and why it failed as the backend
// reads its engine's error. Plain values.
#pragma once

namespace ombrel::platform {

// Committed: the new document replaced the old one. DomContentLoaded: that document has been
// parsed (its images and other subresources may still load); its URL comes with it.
// NetworkAway is not the engine's: the core's recovery put its page for the network being away
// in place of the load of the URL that comes with it. UserInput is not a load either: the
// user's first key press or click in the web view, once per web view.
enum class PageLoadEvent { Started, Committed, DomContentLoaded, Finished, NetworkAway, UserInput };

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

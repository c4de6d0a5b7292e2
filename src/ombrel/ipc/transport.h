// The two IPC transports of one web view. The `ipc` URI scheme takes one POST per call and answers
// it as an HTTP response; the script message handler takes one JSON text per call and answers by
// evaluating a reply script in the page. Both turn what arrives into an `InvokeRequest` for
// `on_message` (dispatch.h); the wire formats are in protocol.h.
//
// The handlers run on the main thread (the toolkit calls them there); the replies they hand back
// may come from any thread. Malformed requests are answered, never raised: a 500 or 405 answer on
// the scheme, a console error in the page on the message path.
#pragma once

#include <functional>
#include <string>

#include "ombrel/app/app_handle.h"
#include "ombrel/platform/toolkit.h"

namespace ombrel::ipc {

// The scheme handler of the web view labelled `label`.
platform::SchemeHandler scheme_handler(const AppHandle& app, std::string label);

// The message handler of the web view labelled `label`: (posted text, frame URL).
std::function<void(std::string, std::string)> message_handler(const AppHandle& app,
                                                              std::string label);

}  // namespace ombrel::ipc

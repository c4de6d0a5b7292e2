/*
 * Binds the wire formats to the dispatcher. Each factory returns a handler that finds its web view
 * by label, parses what arrived, and passes the request to `on_message` with a responder that
 * encodes the reply for that transport.
 */
#include "ombrel/ipc/transport.h"

#include "ombrel/ipc/dispatch.h"
#include "ombrel/ipc/protocol.h"

namespace ombrel::ipc {

platform::SchemeHandler scheme_handler(const AppHandle& app, std::string label) {
  return [app, label = std::move(label)](platform::SchemeRequest request,
                                         platform::SchemeResponder respond) {
    if (request.method == "OPTIONS") return respond(options_response());
    if (request.method != "POST") return respond(text_response(405, kMethodNotAllowed));
    // Looked up on each call, because the handler keeps only the label and the web view may be
    // gone by now.
    auto webview = app.get_webview(label);
    if (!webview) return respond(text_response(500, kWebviewGone));
    auto parsed = parse_invoke_request(std::move(request));
    if (!parsed) return respond(text_response(500, parsed.error().message));
    on_message(app, std::move(webview), std::move(*parsed),
               [respond = std::move(respond)](const Webview&, const std::string&,
                                              InvokeResponse reply, CallbackFn, CallbackFn) {
                 // The callback ids are not needed: the HTTP answer itself reaches the caller.
                 respond(scheme_response(std::move(reply)));
               });
  };
}

std::function<void(std::string, std::string)> message_handler(const AppHandle& app,
                                                              std::string label) {
  return [app, label = std::move(label)](std::string text, std::string frame_url) {
    auto webview = app.get_webview(label);
    // With no web view there is no page to run a script in, so the message is dropped.
    if (!webview) return;
    auto parsed = parse_message(text, frame_url);
    if (!parsed) {
      webview->eval(console_error_script(parsed.error().message));
      return;
    }
    on_message(
        app, std::move(webview), std::move(parsed->request),
        [](const Webview& target, const std::string&, InvokeResponse reply, CallbackFn callback,
           CallbackFn error) { target.eval(reply_script(reply, callback, error)); });
  };
}

}  // namespace ombrel::ipc

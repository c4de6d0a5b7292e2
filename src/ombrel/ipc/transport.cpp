/*
 * Connects the two page transports to on_message. The scheme handler checks the method, web view,
 * headers and invoke key in that order before it reads a body, then dispatches and answers over
 * HTTP. The message handler receives the whole call at once, leaves the key check to on_message
 * and replies by evaluating a script. Both hold a label instead of a web view and look it up for
 * each call.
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
    if (!app.get_webview(label)) return respond(text_response(500, kWebviewGone));
    auto head = parse_invoke_head(request);
    if (!head) return respond(text_response(500, head.error().message));
    // A caller without the key gets no answer, and its body is never read.
    if (!invoke_key_matches(app, head->request.invoke_key)) return;
    // The callback owns copies of the app and label and the moved head and responder, because it
    // may run after this handler has returned. It moves them onward, so it can serve one call
    // only.
    request.body.read(
        kMaxBodySize, [app, label, checked = std::move(*head),
                       respond = std::move(respond)](Result<std::string> body) mutable {
          if (!body) return respond(text_response(413, body.error().message));
          auto parsed = parse_invoke_body(std::move(checked), std::move(*body));
          if (!parsed) return respond(text_response(500, parsed.error().message));
          // The body may have taken a while: the web view may be gone by now.
          auto webview = app.get_webview(label);
          if (!webview) return respond(text_response(500, kWebviewGone));
          on_message(app, std::move(webview), std::move(*parsed),
                     [respond = std::move(respond)](const Webview&, const std::string&,
                                                    InvokeResponse reply, CallbackFn, CallbackFn) {
                       // The callback ids go unused here: the reply travels back as the answer to
                       // the request itself.
                       respond(scheme_response(std::move(reply)));
                     });
        });
  };
}

std::function<void(std::string, std::string)> message_handler(const AppHandle& app,
                                                              std::string label) {
  return [app, label = std::move(label)](std::string text, std::string frame_url) {
    auto webview = app.get_webview(label);
    // With the web view gone there is no page to evaluate a reply in, so the message is dropped.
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

/*
 * Builds the handlers through which a page reaches the application. Asset requests are answered
 * here from the embedded context, while the "ipc" scheme and script messages are delegated to the
 * transport with the web view's label.
 */
#include "ombrel/manager/webview_handlers.h"

#include "ombrel/app/app_handle.h"
#include "ombrel/ipc/transport.h"
#include "ombrel/protocol/asset_scheme.h"

namespace ombrel {

std::vector<std::pair<std::string, platform::SchemeHandler>> webview_protocols(
    const AppHandle& app, const std::string& label, const std::string& window_origin) {
  std::vector<std::pair<std::string, platform::SchemeHandler>> protocols;
  // The origin is captured by value, so each web view's asset replies are made for its own origin,
  // even after this function has returned.
  protocols.emplace_back("ombrel", [app, window_origin](platform::SchemeRequest request,
                                                        const platform::SchemeResponder& respond) {
    const auto& context = app.manager().context();
    // Stands in when no headers are configured.
    static const std::map<std::string, std::string> kNoHeaders;
    const auto& headers = context.config.app.security.headers;
    auto asset = protocol::serve_asset(context.assets, request.uri, window_origin,
                                       headers ? *headers : kNoHeaders);
    // The reply is given before the handler returns.
    respond(
        platform::SchemeResponse{asset.status, std::move(asset.headers), std::move(asset.body)});
  });
  protocols.emplace_back("ipc", ipc::scheme_handler(app, label));
  return protocols;
}

std::function<void(std::string, std::string)> webview_message_handler(const AppHandle& app,
                                                                      const std::string& label) {
  return ipc::message_handler(app, label);
}

}  // namespace ombrel

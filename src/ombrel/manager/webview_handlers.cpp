#include "ombrel/manager/webview_handlers.h"

#include "ombrel/app/app_handle.h"

namespace ombrel {

std::vector<std::pair<std::string, platform::SchemeHandler>> webview_protocols(const AppHandle&,
                                                                               const std::string&,
                                                                               const std::string&) {
  return {};
}

std::function<void(std::string, std::string)> webview_message_handler(const AppHandle&,
                                                                      const std::string&) {
  return nullptr;
}

}  // namespace ombrel

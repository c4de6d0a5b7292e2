// Calls from a web view's local content to the framework's own plugins, answered even when the
// command waits for the main thread: the headless loop is drained while the reply is pending.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ipc/ipc_app.h"

namespace ombrel::testing {

using ipc::testing::IpcApp;

// An application whose local content may call `commands` from every window.
inline ipc::Json local_context(std::vector<std::string> commands) {
  return ipc::testing::context_with(ipc::testing::local_grants(std::move(commands)));
}

// The reply, summarised as "ok <json>" or "error <json>".
inline std::string call_local(IpcApp& app, const Webview& webview, const std::string& cmd,
                              const ipc::Json& payload = ipc::Json::object()) {
  std::string path;
  for (char c : cmd) path += c == ':' ? "%3A" : c == '|' ? "%7C" : std::string(1, c);
  ipc::testing::ReplySlot slot;
  app.scheme(webview, "ipc")(
      {"POST", "ipc://localhost/" + path, app.headers(ipc::testing::kLocalOrigin), payload.dump()},
      slot.responder());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (slot.count() == 0 && std::chrono::steady_clock::now() < deadline) {
    app.toolkit().drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  app.toolkit().drain();  // requests the command queued for the main thread
  return ipc::testing::summary(slot.wait(std::chrono::milliseconds(0)));
}

}  // namespace ombrel::testing

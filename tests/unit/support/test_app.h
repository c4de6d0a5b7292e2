// An application built (not run) on the headless toolkit, with web views to call from and
// helpers that drive its two IPC transports as a page would, summarising the replies as text.
// The toolkit is attached to the application, so `drain` delivers window events to it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ombrel/app/app.h"
#include "ombrel/config/config.h"
#include "ombrel/ipc/protocol.h"
#include "ombrel/manager/window_creation.h"
#include "ombrel/platform/headless/headless_toolkit.h"

namespace ombrel::testing {

using Json = nlohmann::json;

inline constexpr std::string_view kServiceOrigin = "https://app.varnek.io";
inline constexpr std::string_view kLocalOrigin = "ombrel://localhost";

inline Json product_context_json() {
  std::ifstream in(std::string(VARNEK_SOURCE_DIR) + "/config/varnek.conf.json");
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// The product context with other grants.
inline Json context_with(Json capabilities) {
  Json context = product_context_json();
  context["capabilities"] = std::move(capabilities);
  return context;
}

// Grants `commands` to local content in every window.
inline Json local_grants(std::vector<std::string> commands) {
  return {{"grants", Json::array({{{"context", "local"},
                                   {"windows", Json::array({"*"})},
                                   {"commands", std::move(commands)}}})}};
}

// The product context whose local content may call `commands` from every window.
inline Json local_context(std::vector<std::string> commands) {
  return context_with(local_grants(std::move(commands)));
}

// The path of a command's request URL, as the transport script encodes it.
inline std::string command_path(std::string_view cmd) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : cmd) {
    if (std::isalnum(c) || c == '_' || c == '-' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// What came back for one call: "ok <json>", "raw <bytes>", "error <json>" or "none".
inline std::string summary(const std::optional<platform::SchemeResponse>& response) {
  if (!response) return "none";
  const std::string* kind = ipc::find_header(response->headers, "Ombrel-Response");
  if (!kind) return std::to_string(response->status) + " " + response->body;
  const std::string* type = ipc::find_header(response->headers, "Content-Type");
  if (type && *type == "application/octet-stream") return "raw " + response->body;
  return *kind + " " + response->body;
}

// Collects the one reply of a scheme request, from whichever thread sends it.
class ReplySlot {
 public:
  platform::SchemeResponder responder() {
    return [this](platform::SchemeResponse response) {
      std::lock_guard lock(m_mutex);
      ++m_count;
      m_response = std::move(response);
      m_ready.notify_all();
    };
  }
  std::optional<platform::SchemeResponse> wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    m_ready.wait_for(lock, timeout, [&] { return m_count > 0; });
    return m_response;
  }
  int count() {
    std::lock_guard lock(m_mutex);
    return m_count;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::optional<platform::SchemeResponse> m_response;
  int m_count = 0;
};

class TestApp {
 public:
  // `plugins` are registered after the build, so they replace the framework's plugins of the
  // same name.
  explicit TestApp(const Json& context = product_context_json(),
                   std::vector<std::shared_ptr<Plugin>> plugins = {})
      : TestApp(context, [](AppBuilder&) {}) {
    for (auto& plugin : plugins) EXPECT_TRUE(handle().plugin(std::move(plugin)));
  }

  // `configure` sees the builder before the build (setup hooks, plugins, handlers).
  TestApp(const Json& context, const std::function<void(AppBuilder&)>& configure) {
    auto created = config::create_context(context.dump(), config::ContextSources{});
    EXPECT_TRUE(created) << (created ? "" : created.error().message);
    auto builder = AppBuilder::create();
    EXPECT_TRUE(builder);
    configure(*builder);
    auto toolkit = std::make_unique<platform::headless::HeadlessToolkit>();
    m_toolkit = toolkit.get();
    auto app = builder->build(std::move(*created), std::move(toolkit));
    EXPECT_TRUE(app) << (app ? "" : app.error().message);
    m_app = std::move(*app);
    m_toolkit->attach(*m_app);
  }

  App& app() { return *m_app; }
  const AppHandle& handle() const { return m_app->handle(); }
  platform::headless::HeadlessToolkit& toolkit() { return *m_toolkit; }
  const std::string& invoke_key() const { return handle().manager().webviews.invoke_key; }

  // A window labelled `label` holding a web view of the same label.
  std::shared_ptr<Webview> open(const std::string& label) {
    config::WindowConfig config;
    config.label = label;
    auto created = create_window_with_webview(handle(), config);
    EXPECT_TRUE(created) << (created ? "" : created.error().message);
    return created ? created->webview : nullptr;
  }

  const platform::WebviewAttributes& attributes(const Webview& webview) {
    return m_toolkit->webviews().at(*webview.native()).attributes;
  }
  // The scripts evaluated in the page so far, including those handed over from other threads.
  const std::vector<std::string>& evaluated(const Webview& webview) {
    m_toolkit->drain();
    return m_toolkit->webviews().at(*webview.native()).evaluated;
  }
  // Scripts evaluated in `webview` since the count `from`.
  std::vector<std::string> since(const Webview& webview, std::size_t from) {
    const auto& all = evaluated(webview);
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }

  platform::SchemeHandler scheme(const Webview& webview, std::string_view name) {
    for (const auto& [scheme, handler] : attributes(webview).schemes) {
      if (scheme == name) return handler;
    }
    ADD_FAILURE() << "no scheme " << name;
    return nullptr;
  }

  // Sends one request to the web view's ipc scheme; the headless loop is drained while the
  // reply is pending, so commands that wait for the main thread answer too.
  std::optional<platform::SchemeResponse> request(const Webview& webview,
                                                  platform::SchemeRequest request) {
    ReplySlot slot;
    scheme(webview, "ipc")(std::move(request), slot.responder());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (slot.count() == 0 && std::chrono::steady_clock::now() < deadline) {
      m_toolkit->drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_toolkit->drain();  // work the command queued for the main thread
    return slot.wait(std::chrono::milliseconds(0));
  }

  platform::Headers headers(std::string_view origin) const {
    return {{"Content-Type", "application/json"},
            {"Origin", std::string(origin)},
            {"Ombrel-Invoke-Key", invoke_key()},
            {"Ombrel-Callback", "11"},
            {"Ombrel-Error", "22"}};
  }

  // A call as the transport script makes it, summarised.
  std::string call(const Webview& webview, std::string_view origin, const std::string& cmd,
                   const Json& payload = Json::object(), platform::Headers extra = {}) {
    platform::Headers all = headers(origin);
    for (auto& header : extra) all.push_back(std::move(header));
    return summary(request(
        webview, {"POST", "ipc://localhost/" + command_path(cmd), std::move(all), payload.dump()}));
  }

  // A call from the application's own content.
  std::string call_local(const Webview& webview, const std::string& cmd,
                         const Json& payload = Json::object(), platform::Headers extra = {}) {
    return call(webview, kLocalOrigin, cmd, payload, std::move(extra));
  }

  // Posts a message through the web view's message handler and returns the scripts evaluated
  // in the page within `wait` (the first one ends the wait).
  std::vector<std::string> post_message(const Webview& webview, const std::string& text,
                                        const std::string& frame_url,
                                        std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    const auto before = evaluated(webview).size();
    attributes(webview).ipc_handler(text, frame_url);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (evaluated(webview).size() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return since(webview, before);
  }

  std::string message(const std::string& cmd, const Json& payload,
                      std::optional<std::string> key = std::nullopt) const {
    return Json{{"cmd", cmd},
                {"callback", 11},
                {"error", 22},
                {"payload", payload},
                {"__OMBREL_INVOKE_KEY__", key.value_or(invoke_key())}}
        .dump();
  }

 private:
  platform::headless::HeadlessToolkit* m_toolkit = nullptr;
  std::unique_ptr<App> m_app;
};

}  // namespace ombrel::testing

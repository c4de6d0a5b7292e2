// An application on the headless toolkit whose local pages may use the event commands, with
// its window events delivered to the application as the platform would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ipc/ipc_app.h"
#include "ombrel/app/app.h"
#include "ombrel/manager/webview_creation.h"
#include "ombrel/platform/headless/headless_toolkit.h"

namespace ombrel::event::testing {

using ipc::testing::ReplySlot;

// Commands are sent by calling the webview's registered "ipc" scheme handler directly, so they
// pass through the same entry point a page's request would. Scripts handed to a webview are kept
// by the toolkit, where evaluated() and since() read them.
class EventApp {
 public:
  explicit EventApp(std::vector<std::string> commands = {
                        "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                        "plugin:event|emit_to"}) {
    auto context = ipc::testing::context_with(ipc::testing::local_grants(std::move(commands)));
    auto created = config::create_context(context.dump(), config::ContextSources{});
    EXPECT_TRUE(created) << (created ? "" : created.error().message);
    auto builder = AppBuilder::create();
    auto toolkit = std::make_unique<platform::headless::HeadlessToolkit>();
    // The pointer is taken before the move, which leaves `toolkit` null. Ownership goes to
    // build(); this class keeps just the raw pointer, which it must not delete.
    m_toolkit = toolkit.get();
    auto app = builder->build(std::move(*created), std::move(toolkit));
    EXPECT_TRUE(app) << (app ? "" : app.error().message);
    m_app = std::move(*app);
    // Comes last because attach() needs the finished App.
    m_toolkit->attach(*m_app);
  }

  const AppHandle& handle() const { return m_app->handle(); }
  platform::headless::HeadlessToolkit& toolkit() { return *m_toolkit; }

  std::shared_ptr<Webview> open(const std::string& label) {
    config::WindowConfig config;
    config.label = label;
    auto created = create_window_with_webview(handle(), config);
    EXPECT_TRUE(created) << (created ? "" : created.error().message);
    return created ? created->webview : nullptr;
  }

  // A call from local content, summarised as "ok <json>", "raw <bytes>" or "error <json>".
  std::string call(const Webview& webview, const std::string& cmd, const Json& payload,
                   platform::Headers extra = {}) {
    platform::SchemeHandler handler;
    // The handler is looked up again for each call, in the attributes the given webview was
    // created with.
    for (const auto& [scheme, h] : m_toolkit->webviews().at(*webview.native()).attributes.schemes)
      if (scheme == "ipc") handler = h;
    platform::Headers headers{{"Content-Type", "application/json"},
                              {"Origin", "ombrel://localhost"},
                              {"Ombrel-Invoke-Key", handle().manager().webviews.invoke_key},
                              {"Ombrel-Callback", "11"},
                              {"Ombrel-Error", "22"}};
    // Appended after the standard headers, not replacing them: an extra header with the same name
    // is then present twice.
    for (auto& header : extra) headers.push_back(std::move(header));
    ReplySlot slot;
    handler({"POST", "ipc://localhost/" + encode(cmd), std::move(headers), payload.dump()},
            slot.responder());
    auto reply = ipc::testing::summary(slot.wait(std::chrono::seconds(5)));
    m_toolkit->drain();  // scripts handed over from worker threads
    return reply;
  }

  // Drains first so that scripts still queued are counted. The result refers to the toolkit's own
  // list, so remember its size, not an iterator, across further calls.
  const std::vector<std::string>& evaluated(const Webview& webview) {
    m_toolkit->drain();
    return m_toolkit->webviews().at(*webview.native()).evaluated;
  }

  // Scripts evaluated in `webview` since the count `from`.
  std::vector<std::string> since(const Webview& webview, std::size_t from) {
    // `from` must be a size read earlier from evaluated() for the same webview; a larger number
    // would put the start beyond the end.
    const auto& all = evaluated(webview);
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }

 private:
  // Escapes just the two characters that separate the parts of a plugin command. Anything else
  // passes unchanged, including '%' and '/'.
  static std::string encode(std::string_view cmd) {
    std::string out;
    for (char c : cmd) {
      if (c == ':') {
        out += "%3A";
      } else if (c == '|') {
        out += "%7C";
      } else {
        out.push_back(c);
      }
    }
    return out;
  }

  platform::headless::HeadlessToolkit* m_toolkit = nullptr;
  std::unique_ptr<App> m_app;
};

}  // namespace ombrel::event::testing

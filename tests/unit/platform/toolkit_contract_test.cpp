// The toolkit contract on the headless toolkit; tests/e2e runs it on GTK.
#include "platform/toolkit_contract.h"
#include "ombrel/platform/headless/headless_toolkit.h"

namespace ombrel::platform::contract {
namespace {

using headless::HeadlessToolkit;

// The headless toolkit's records are what it shows; there is no engine and no pointer to move.
class HeadlessProbe : public Probe {
 public:
  // The probe only borrows the toolkit, which must outlive it.
  explicit HeadlessProbe(HeadlessToolkit& toolkit) : m_toolkit(toolkit) {}

  // One drain takes the place of waiting: the timeout is ignored and done is asked a single time
  // afterwards, so a condition that needs real time to pass comes back false at once.
  bool wait(const std::function<bool()>& done, double) override {
    m_toolkit.drain();
    return done();
  }
  void settle() override { m_toolkit.drain(); }
  // Hidden wins over a chosen shape: a window with a cursor set and cursor_visible false reports
  // "none". "page" means that no cursor has been set on the window.
  std::string cursor(WindowId window) override {
    const auto& record = m_toolkit.windows().at(window);
    if (!record.cursor_visible) return "none";
    return record.cursor.value_or("page");
  }
  void pointer_moves_over_page(WebviewId) override {}
  bool pointer_stays_inside(WindowId window) override {
    return m_toolkit.windows().at(window).cursor_grabbed;
  }
  bool urgent(WindowId window) override { return m_toolkit.windows().at(window).urgent; }
  bool in_taskbar(WindowId window) override { return m_toolkit.in_taskbar(window); }
  std::optional<WebviewBounds> drawn(WebviewId webview) override {
    return m_toolkit.webview_bounds(webview);
  }
  Look look(WebviewId webview) override {
    const auto& record = m_toolkit.webviews().at(webview);
    return {record.visible, record.zoom, record.background};
  }
  std::vector<std::string> menu_bar(WindowId window) override {
    const auto& own = m_toolkit.window_menus();
    // The choice goes by presence, not content: a window with its own menu never falls back to the
    // application menu, even if its own has no items. With neither menu the list of titles is
    // empty.
    const auto* menu = own.contains(window)           ? &own.at(window)
                       : m_toolkit.application_menu() ? &*m_toolkit.application_menu()
                                                      : nullptr;
    std::vector<std::string> titles;
    if (menu) {
      for (const auto& item : menu->items) titles.push_back(item.text);
    }
    return titles;
  }
  bool popup_shown(WindowId window) override {
    for (const auto& popup : m_toolkit.popups()) {
      if (popup.window == window) return true;
    }
    return false;
  }
  // What returns is what the toolkit recorded as shown, not the argument passed in. If nothing was
  // recorded the result is a default AboutMetadata, so only a caller that passes non-default
  // fields can tell the two apart.
  AboutMetadata choose_about(WindowId window, const AboutMetadata& about) override {
    m_toolkit.choose_predefined_item(window, PredefinedItem::About, about);
    return m_toolkit.about_shown().value_or(AboutMetadata{});
  }
  void page_asks_for_notifications(WebviewId webview,
                                   std::function<void(bool granted)> done) override {
    m_toolkit.request_permission(webview, Permission::Notifications, std::move(done));
  }
  // The first prompt recorded for the window is the one reported. No prompt gives nullopt, which
  // differs from a prompt whose text is empty.
  std::optional<std::string> prompt(WindowId window) override {
    for (const auto& shown : m_toolkit.prompts()) {
      if (shown.window == window) return shown.text;
    }
    return std::nullopt;
  }
  void answer_prompt(WindowId window, bool allow) override {
    m_toolkit.answer_prompt(window, allow);
  }
  void page_saves(WebviewId webview, const std::string& name, const std::string& text) override {
    // The download address is "blob:" followed by the page's URL; a webview without a URL leaves
    // just "blob:".
    m_toolkit.download(webview, "blob:" + m_toolkit.webview_url(webview).value_or(""), name, text);
  }

 private:
  HeadlessToolkit& m_toolkit;
};

INSTANTIATE_TEST_SUITE_P(Headless, ToolkitContract,
                         ::testing::Values(Backend{"headless",
                                                   [](std::unique_ptr<BrowserHandler> browser) {
                                                     return std::make_unique<HeadlessToolkit>(
                                                         std::move(browser));
                                                   },
                                                   [](Toolkit& toolkit) -> std::unique_ptr<Probe> {
                                                     // The cast holds because the first factory of this
                                                     // same Backend made the toolkit. The two factories
                                                     // must stay paired, since a different toolkit type
                                                     // here would be undefined behaviour.
                                                     return std::make_unique<HeadlessProbe>(
                                                         static_cast<HeadlessToolkit&>(toolkit));
                                                   }}),
                         backend_name);

}  // namespace
}  // namespace ombrel::platform::contract

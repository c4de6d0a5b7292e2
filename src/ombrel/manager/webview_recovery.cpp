#include "ombrel/manager/webview_recovery.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "ombrel/app/app_handle.h"
#include "ombrel/manager/webview_release.h"
#include "ombrel/offline/failure_page.h"
#include "ombrel/offline/load_recovery.h"

namespace ombrel {
namespace {

using PageLoadHandler = std::function<void(const std::string&, platform::PageLoadEvent)>;

struct Recovery {
  offline::LoadRecovery state;
  // A scheduled retry stands only while nothing else has been asked of the web view since.
  std::uint64_t generation = 0;
};

class Hooks {
 public:
  Hooks(AppHandle app, std::string label, std::shared_ptr<Recovery> recovery)
      : m_app(std::move(app)), m_label(std::move(label)), m_recovery(std::move(recovery)) {}

  // Those who follow the page's loads learn that the network is away (the updater does).
  bool on_load_failed(const std::string& url, platform::LoadError error,
                      const PageLoadHandler& tell) const {
    auto plan = m_recovery->state.on_load_failed(url, error);
    if (!plan) return false;
    carry_out(*plan);
    if (plan->kind == offline::FailureKind::Network && tell) {
      tell(plan->url, platform::PageLoadEvent::NetworkAway);
    }
    return true;
  }

  // False for the failure page's own events.
  bool on_load_event(platform::PageLoadEvent event) const {
    if (!m_recovery->state.on_load_event(event)) return false;
    if (event == platform::PageLoadEvent::Started) ++m_recovery->generation;  // no retry over it
    return true;
  }

  void on_web_process_gone(platform::WebProcessEnd end, const std::string& url) const {
    // What the dead page held goes as if it had navigated away: nobody can reach it any more.
    if (auto webview = m_app.get_webview(m_label)) release_webview(m_app, *webview);
    if (url.empty()) return;
    auto plan = m_recovery->state.on_web_process_gone(url, std::chrono::steady_clock::now());
    const char* why = end == platform::WebProcessEnd::OutOfMemory  ? "it ran out of memory"
                      : end == platform::WebProcessEnd::Terminated ? "the engine ended it"
                                                                   : "it crashed or was killed";
    std::fprintf(stderr, "The web process of web view \"%s\" ended (%s); %s\n", m_label.c_str(),
                 why,
                 plan ? "it keeps ending, so the failure page is shown"
                      : "its page is loaded again");
    if (plan) {
      carry_out(*plan);
    } else {
      change(platform::webview_change::Load{url});
    }
  }

  void retry() const {
    auto url = m_recovery->state.retry_url();
    if (!url) return;
    ++m_recovery->generation;
    change(platform::webview_change::Load{*url});
  }

 private:
  void carry_out(const offline::LoadRecovery::Plan& plan) const {
    const auto generation = ++m_recovery->generation;
    change(platform::webview_change::AlternatePage{
        offline::failure_page(plan.kind, plan.url, m_app.config().product_name), plan.url});
    if (!plan.retry_after) return;
    // Weak: the state goes with the web view's handlers, and a retry with it.
    m_app.toolkit().post_after(
        *plan.retry_after,
        [app = m_app, label = m_label, weak = std::weak_ptr(m_recovery), generation] {
          auto recovery = weak.lock();
          if (recovery && recovery->generation == generation) {
            Hooks(app, label, std::move(recovery)).retry();
          }
        });
  }

  void change(platform::WebviewChange change) const {
    auto webview = m_app.get_webview(m_label);
    auto native = webview ? webview->native() : std::nullopt;
    if (native) m_app.toolkit().change_webview(*native, std::move(change));
  }

  AppHandle m_app;
  std::string m_label;
  std::shared_ptr<Recovery> m_recovery;
};

}  // namespace

void add_webview_recovery(const AppHandle& app, const std::string& label,
                          platform::WebviewAttributes& attributes) {
  const Hooks hooks(app, label, std::make_shared<Recovery>());
  auto previous = std::make_shared<PageLoadHandler>(std::move(attributes.page_load_handler));
  attributes.page_load_handler = [hooks, previous](const std::string& url,
                                                   platform::PageLoadEvent event) {
    // Input counts on the failure page too: the user is there.
    const bool input = event == platform::PageLoadEvent::UserInput;
    if ((input || hooks.on_load_event(event)) && *previous) (*previous)(url, event);
  };
  attributes.load_failure_handler = [hooks, previous](const std::string& url,
                                                      platform::LoadError error) {
    return hooks.on_load_failed(url, error, *previous);
  };
  attributes.web_process_handler = [hooks](platform::WebProcessEnd end, const std::string& url) {
    hooks.on_web_process_gone(end, url);
  };
  attributes.connectivity_handler = [hooks] { hooks.retry(); };
}

}  // namespace ombrel

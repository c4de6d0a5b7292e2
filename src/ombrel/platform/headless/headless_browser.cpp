// The browser features of the headless toolkit: what a test injects reaches the browser handler
// in the order and form the GTK backend gives it.
#include <algorithm>
#include <fstream>

#include "ombrel/platform/headless/headless_toolkit.h"

namespace ombrel::platform::headless {

// A missing browser handler, an unknown web view or a destroyed window counts as a denial. Allow
// and Deny call done before this returns, while Ask keeps it in m_prompts until answer_prompt
// calls it.
void HeadlessToolkit::request_permission(WebviewId webview, Permission permission,
                                         std::function<void(bool granted)> done) {
  auto it = m_webviews.find(webview);
  if (!m_browser || it == m_webviews.end() || !live_window(it->second.window)) {
    return done(false);
  }
  PermissionRequest request{permission, it->second.attributes.url.value_or(""), std::nullopt};
  switch (m_browser->decide_permission(request)) {
    case PermissionDecision::Allow:
      return done(true);
    case PermissionDecision::Deny:
      return done(false);
    case PermissionDecision::Ask:
      break;
  }
  m_prompts.push_back({it->second.window, m_browser->permission_prompt(request),
                       m_browser->text(BrowserText::PromptDeny),
                       m_browser->text(BrowserText::PromptAllow), request, std::move(done)});
}

void HeadlessToolkit::answer_prompt(WindowId window, std::optional<bool> allow) {
  // Prompts are appended as they are asked, so the first match is the window's oldest.
  auto it = std::find_if(m_prompts.begin(), m_prompts.end(),
                         [&](const Prompt& prompt) { return prompt.window == window; });
  if (it == m_prompts.end()) return;
  // The prompt leaves the list before anything is called, since done may ask for another
  // permission and so change m_prompts.
  auto prompt = std::move(*it);
  m_prompts.erase(it);
  // A prompt closed without an answer still denies the page, but the browser handler is told of no
  // decision.
  if (allow && m_browser) m_browser->answer_permission(prompt.request, *allow);
  prompt.done(allow.value_or(false));
}

void HeadlessToolkit::download(WebviewId webview, const std::string& url,
                               const std::string& suggested_name, const std::string& body) {
  auto it = m_webviews.find(webview);
  if (it == m_webviews.end() || !live_window(it->second.window)) return;
  // The record is added before the decision, so a refused download is listed too.
  auto& record = m_downloads.emplace_back();
  record.url = url;
  const DownloadStart start{url, it->second.attributes.url.value_or(""), true, true};
  if (!m_browser || !m_browser->allow_download(start)) {
    record.refused = true;
    return;
  }
  auto destination = m_browser->download_destination(suggested_name);
  // The outer optional being empty means there is nowhere to write; an empty inner one is no
  // failure.
  if (!destination) {
    record.failed = true;
    return;
  }
  if (!*destination) return;  // the engine's own choice
  record.path = **destination;
  std::ofstream file(record.path, std::ios::binary | std::ios::trunc);
  file << body;
  // Flushing first brings out errors of buffered writes. A file that could not be opened fails
  // here too.
  record.failed = !file.flush();
}

}  // namespace ombrel::platform::headless

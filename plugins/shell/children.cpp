#include "plugins/shell/children.h"

namespace ombrel::shell {

void ChildRegistry::insert(std::string webview_label, std::shared_ptr<CommandChild> child) {
  Entry previous;
  std::lock_guard lock(m_mutex);
  auto& slot = m_children[child->pid()];
  previous = std::exchange(slot, Entry{std::move(webview_label), std::move(child)});
}

std::shared_ptr<CommandChild> ChildRegistry::get(std::uint32_t pid,
                                                 std::string_view webview_label) const {
  std::lock_guard lock(m_mutex);
  auto found = m_children.find(pid);
  if (found == m_children.end() || found->second.webview_label != webview_label) return nullptr;
  return found->second.child;
}

std::shared_ptr<CommandChild> ChildRegistry::take(std::uint32_t pid,
                                                  std::string_view webview_label) {
  std::lock_guard lock(m_mutex);
  auto found = m_children.find(pid);
  if (found == m_children.end() || found->second.webview_label != webview_label) return nullptr;
  auto child = std::move(found->second.child);
  m_children.erase(found);
  return child;
}

void ChildRegistry::remove(std::uint32_t pid, const std::weak_ptr<CommandChild>& child) {
  Entry removed;
  std::lock_guard lock(m_mutex);
  auto found = m_children.find(pid);
  if (found == m_children.end() || found->second.child != child.lock()) return;
  removed = std::move(found->second);
  m_children.erase(found);
}

std::vector<std::shared_ptr<CommandChild>> ChildRegistry::take_webview(
    std::string_view webview_label) {
  std::vector<std::shared_ptr<CommandChild>> taken;
  std::lock_guard lock(m_mutex);
  for (auto it = m_children.begin(); it != m_children.end();) {
    if (it->second.webview_label != webview_label) {
      ++it;
      continue;
    }
    taken.push_back(std::move(it->second.child));
    it = m_children.erase(it);
  }
  return taken;
}

std::vector<std::shared_ptr<CommandChild>> ChildRegistry::take_all() {
  std::vector<std::shared_ptr<CommandChild>> taken;
  std::lock_guard lock(m_mutex);
  for (auto& [pid, entry] : m_children) taken.push_back(std::move(entry.child));
  m_children.clear();
  return taken;
}

}  // namespace ombrel::shell

#include "plugins/shell/children.h"

namespace ombrel::shell {

void ChildRegistry::insert(std::shared_ptr<CommandChild> child) {
  std::shared_ptr<CommandChild> previous;
  std::lock_guard lock(m_mutex);
  auto& slot = m_children[child->pid()];
  previous = std::exchange(slot, std::move(child));
}

std::shared_ptr<CommandChild> ChildRegistry::get(std::uint32_t pid) const {
  std::lock_guard lock(m_mutex);
  auto found = m_children.find(pid);
  return found == m_children.end() ? nullptr : found->second;
}

std::shared_ptr<CommandChild> ChildRegistry::take(std::uint32_t pid) {
  std::lock_guard lock(m_mutex);
  auto found = m_children.find(pid);
  if (found == m_children.end()) return nullptr;
  auto child = std::move(found->second);
  m_children.erase(found);
  return child;
}

void ChildRegistry::remove(std::uint32_t pid, const std::weak_ptr<CommandChild>& child) {
  std::shared_ptr<CommandChild> removed;
  std::lock_guard lock(m_mutex);
  auto found = m_children.find(pid);
  if (found == m_children.end() || found->second != child.lock()) return;
  removed = std::move(found->second);
  m_children.erase(found);
}

std::map<std::uint32_t, std::shared_ptr<CommandChild>> ChildRegistry::take_all() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_children, {});
}

}  // namespace ombrel::shell

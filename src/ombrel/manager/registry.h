// A mutex-guarded map from label to a live window or web view. Each call holds the lock for
// one lookup or change only; never hold it while taking the plugin store. Any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ombrel {

template <class T>
class Registry {
 public:
  std::shared_ptr<T> get(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_items.find(label);
    return it == m_items.end() ? nullptr : it->second;
  }

  bool contains(const std::string& label) const { return get(label) != nullptr; }

  // false when the label is taken.
  bool insert(std::shared_ptr<T> item) {
    std::lock_guard lock(m_mutex);
    return m_items.emplace(item->label(), std::move(item)).second;
  }

  std::shared_ptr<T> remove(const std::string& label) {
    std::lock_guard lock(m_mutex);
    auto it = m_items.find(label);
    if (it == m_items.end()) return nullptr;
    auto item = std::move(it->second);
    m_items.erase(it);
    return item;
  }

  std::vector<std::shared_ptr<T>> all() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<T>> items;
    for (const auto& [_, item] : m_items) items.push_back(item);
    return items;
  }

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<T>> m_items;
};

}  // namespace ombrel

// Managed state: one value per type, registered once and shared by every command that asks for
// it. Any thread; registration and lookup take a short lock.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "ombrel/base/env.h"

namespace ombrel {

class StateManager {
 public:
  // Registers `value` for T; false (and no change) when T is already managed.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(m_mutex);
    return m_values.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The value registered for T, or nullptr.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(std::type_index(typeid(T)));
    return it == m_values.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex m_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> m_values;
};

// Scope records of the application; this program has none.
struct Scopes {};

}  // namespace ombrel

// The registry of spawned children by process id, behind one lock; shared by the commands, the
// forwarding tasks and the exit hook. Any thread; the lock is never held across a write to a
// child or a wait.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "plugins/shell/process.h"

namespace ombrel::shell {

class ChildRegistry {
 public:
  // Replaces (and so releases) a previous child under the same id.
  void insert(std::shared_ptr<CommandChild> child);
  std::shared_ptr<CommandChild> get(std::uint32_t pid) const;
  std::shared_ptr<CommandChild> take(std::uint32_t pid);
  // Removes `pid` only while it still names `child`: the id may have been reused since.
  void remove(std::uint32_t pid, const std::weak_ptr<CommandChild>& child);
  // Empties the registry.
  std::map<std::uint32_t, std::shared_ptr<CommandChild>> take_all();

 private:
  mutable std::mutex m_mutex;
  std::map<std::uint32_t, std::shared_ptr<CommandChild>> m_children;
};

}  // namespace ombrel::shell

// The registry of spawned children by process id, each bound to the web view that started it:
// process ids are few and easy to guess, and one web view's page must not reach another's
// children. Shared by the commands, the forwarding tasks and the plugin's hooks. Any thread; the
// lock is never held across a write to a child or a wait.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/shell/process.h"

namespace ombrel::shell {

class ChildRegistry {
 public:
  // Replaces (and so releases) a previous child under the same id.
  void insert(std::string webview_label, std::shared_ptr<CommandChild> child);
  // The child under `pid` if `webview_label` started it; null otherwise, as for an unknown id.
  std::shared_ptr<CommandChild> get(std::uint32_t pid, std::string_view webview_label) const;
  std::shared_ptr<CommandChild> take(std::uint32_t pid, std::string_view webview_label);
  // Removes `pid` only while it still names `child`: the id may have been reused since.
  void remove(std::uint32_t pid, const std::weak_ptr<CommandChild>& child);
  // Removes the children that `webview_label` started.
  std::vector<std::shared_ptr<CommandChild>> take_webview(std::string_view webview_label);
  // Empties the registry.
  std::vector<std::shared_ptr<CommandChild>> take_all();

 private:
  struct Entry {
    std::string webview_label;
    std::shared_ptr<CommandChild> child;
  };
  mutable std::mutex m_mutex;
  std::map<std::uint32_t, Entry> m_children;
};

}  // namespace ombrel::shell

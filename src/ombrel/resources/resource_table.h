// Native objects that pages hold by resource id (menus, images, a pending update): one table for
// the application, one per window and one per web view. Closing a resource, or clearing its
// table, releases it. Any thread; each table has its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace ombrel {

using ResourceId = std::uint32_t;

class Resource {
 public:
  virtual ~Resource() = default;
  // Releases what the resource holds; called once, when it leaves its table.
  virtual void close() {}
};

class ResourceTable {
 public:
  ResourceId add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(m_mutex);
    ResourceId rid = m_next++;
    m_entries.emplace(rid, std::move(resource));
    return rid;
  }

  std::shared_ptr<Resource> get(ResourceId rid) const {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(rid);
    return it == m_entries.end() ? nullptr : it->second;
  }

  // Removes and closes; false when the id is unknown.
  bool close(ResourceId rid) {
    std::shared_ptr<Resource> resource;
    {
      std::lock_guard lock(m_mutex);
      auto it = m_entries.find(rid);
      if (it == m_entries.end()) return false;
      resource = std::move(it->second);
      m_entries.erase(it);
    }
    resource->close();
    return true;
  }

  // Closes every resource, in id order.
  void clear() {
    std::map<ResourceId, std::shared_ptr<Resource>> entries;
    {
      std::lock_guard lock(m_mutex);
      entries.swap(m_entries);
    }
    for (auto& [_, resource] : entries) resource->close();
  }

 private:
  mutable std::mutex m_mutex;
  std::map<ResourceId, std::shared_ptr<Resource>> m_entries;
  ResourceId m_next = 1;
};

}  // namespace ombrel

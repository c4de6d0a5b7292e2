// Native objects that pages hold by resource id (images, menus, a pending update): one table for
// the application, one per window and one per web view. Ids are drawn at random, so they carry
// no order; a page passes one back to reach the object again.
//
// Any thread; each table has its own lock, held only for the map operation itself. Lookups of an
// absent id, or of an object of another kind, fail with "The resource id {} is invalid.". A
// failing random source ends the process ("failed to get random bytes").
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ombrel/base/format.h"
#include "ombrel/base/result.h"

namespace ombrel {

using ResourceId = std::uint32_t;

inline constexpr std::string_view kBadResourceId = "The resource id {} is invalid.";
inline constexpr std::string_view kRandomBytesFailed = "failed to get random bytes";

inline Error bad_resource_id(ResourceId rid) { return {format(kBadResourceId, rid)}; }

class Resource {
 public:
  virtual ~Resource() = default;
  // A description; the implementing type's name unless it says otherwise.
  virtual std::string name() const;
  // Called with the table's own reference when the entry is closed; dropping it is the default.
  virtual void close(std::shared_ptr<Resource> self) { self.reset(); }
};

class ResourceTable {
 public:
  // A fresh random id each call; nullopt when the source fails.
  using IdSource = std::function<std::optional<ResourceId>()>;

  // Four bytes of the operating system's random source.
  static std::optional<ResourceId> os_random_id();

  explicit ResourceTable(IdSource ids = os_random_id) : m_ids(std::move(ids)) {}

  template <class T>
  ResourceId add(T object) {
    return add_shared(std::make_shared<T>(std::move(object)));
  }
  ResourceId add_shared(std::shared_ptr<Resource> resource);

  // Another reference to the object under `rid`, if it is a T.
  template <class T>
  Result<std::shared_ptr<T>> get(ResourceId rid) const {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(rid);
    auto object = it == m_entries.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
    if (!object) return tl::unexpected(bad_resource_id(rid));
    return object;
  }

  // Removes the entry and hands the table's reference to its `close`.
  [[nodiscard]] Result<void> close(ResourceId rid);

  // Drops every entry without calling `close`; each object lives on while others hold it.
  void clear();

  std::size_t size() const;

 private:
  IdSource m_ids;
  mutable std::mutex m_mutex;
  std::map<ResourceId, std::shared_ptr<Resource>> m_entries;
};

}  // namespace ombrel

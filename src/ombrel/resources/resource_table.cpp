/*
 * Keeps shared objects under random ids in a map guarded by one mutex. Entries leave the map under
 * the lock, but their close calls and destructors run after it is released, so these may use the
 * table again.
 */
#include "ombrel/resources/resource_table.h"

#include <cxxabi.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <typeinfo>

#include "ombrel/base/fatal.h"

namespace ombrel {

std::string Resource::name() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : mangled;
  // __cxa_demangle allocates with malloc, hence free; after a failure the pointer is null, which
  // free accepts.
  std::free(demangled);
  return out;
}

std::optional<ResourceId> ResourceTable::os_random_id() {
  ResourceId id = 0;
  ssize_t got = 0;
  do {
    got = getrandom(&id, sizeof(id), 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof(id))) return std::nullopt;
  return id;
}

ResourceId ResourceTable::add_shared(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(m_mutex);
  // An id already in use leaves the map unchanged, so another one is drawn.
  for (;;) {
    auto id = m_ids();
    if (!id) fatal(kRandomBytesFailed);
    if (m_entries.try_emplace(*id, resource).second) return *id;
  }
}

Result<void> ResourceTable::close(ResourceId rid) {
  std::shared_ptr<Resource> resource;
  {
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(rid);
    if (it == m_entries.end()) return tl::unexpected(bad_resource_id(rid));
    resource = std::move(it->second);
    m_entries.erase(it);
  }
  // The raw pointer is taken first because the move empties `resource`; the argument then keeps
  // the object alive during the call.
  auto* target = resource.get();
  target->close(std::move(resource));
  return {};
}

void ResourceTable::clear() {
  std::map<ResourceId, std::shared_ptr<Resource>> entries;
  {
    std::lock_guard lock(m_mutex);
    entries.swap(m_entries);
  }
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(m_mutex);
  return m_entries.size();
}

}  // namespace ombrel

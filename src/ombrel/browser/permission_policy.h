// Decides the permission requests of pages: a request from any origin but its window's top-level
// origin is refused without asking (storage access, the other way round: only an embedded site
// asks for its own storage inside the top-level one); otherwise the user's stored answer stands,
// or the user is asked and the answer is kept (permission_store.h). The toolkit backend reports
// each request the engine raises, shows the prompt when told to, and seeds the engine with the
// stored answers at start. Main thread.
#pragma once

#include <string>
#include <vector>

#include "ombrel/browser/permission.h"
#include "ombrel/browser/permission_store.h"

namespace ombrel::browser {

using Decision = platform::PermissionDecision;

class PermissionPolicy {
 public:
  // `store_path`: the answers file; empty keeps answers for this run only.
  explicit PermissionPolicy(std::string store_path);

  Decision decide(const PermissionRequest& request) const;
  // The user answered the prompt for `request`; kept for its origin.
  void answer(const PermissionRequest& request, bool allowed);
  // The origins whose answer for `permission` is `allowed`, for seeding the engine.
  std::vector<std::string> origins(Permission permission, bool allowed) const;

  // What the prompt says: "<host> wants to <...>".
  static std::string prompt_text(const PermissionRequest& request);

 private:
  PermissionStore m_store;
};

}  // namespace ombrel::browser

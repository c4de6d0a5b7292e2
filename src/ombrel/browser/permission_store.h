// The user's answers to permission prompts, per origin, kept in a small JSON file in the
// application's data folder so that a page is not asked again after a restart:
//   {"origins": {"https://app.example": {"notifications": "allow", "camera": "deny"}}}
// A missing file holds no answers; one that cannot be opened holds none either and is logged as
// a warning; one that is not such a file is renamed aside with a time stamp
// ("permissions.json.corrupt-20270104T115500Z"), with one line on standard error. Every change
// is written at once, atomically (a temporary file beside it, flushed, then renamed over it), so
// a crash leaves the old file or the new one. Main thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/base/result.h"
#include "ombrel/browser/permission.h"

namespace ombrel::browser {

inline constexpr std::string_view kPermissionStoreNotWritten = "permission answers not written";

class PermissionStore {
 public:
  using Answers = std::map<std::string, std::map<Permission, bool>>;

  // The answers in the text of a store file; nothing when it is not such a file.
  static std::optional<Answers> parse(std::string_view text);

  // An empty path keeps answers for this run only.
  explicit PermissionStore(std::string path);

  std::optional<bool> answer(const std::string& origin, Permission permission) const;
  // Remembers and writes; the answer holds for this run even when writing fails.
  [[nodiscard]] Result<void> remember(const std::string& origin, Permission permission,
                                      bool allowed);
  // The same answer for several permissions, written once.
  [[nodiscard]] Result<void> remember(const std::string& origin,
                                      const std::vector<Permission>& permissions, bool allowed);
  // The origins with this answer for `permission`, in order.
  std::vector<std::string> origins(Permission permission, bool allowed) const;

 private:
  static Answers load(const std::string& path);
  Result<void> save() const;

  std::string m_path;
  Answers m_answers;
};

}  // namespace ombrel::browser

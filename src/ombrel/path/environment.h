// What the location tables read from the running system, behind one interface so that both
// platform columns can be tested with a made-up environment. `system_environment()` is the real
// one: thread-safe, and it reads only what each call asks for. Absent values are nothing, never
// errors.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::path {

class Environment {
 public:
  virtual ~Environment() = default;

  // An environment variable; nothing when unset.
  virtual std::optional<std::string> variable(std::string_view name) const = 0;
  // The current user's home directory in the user database.
  virtual std::optional<std::string> user_database_home() const = 0;
  // The per-user temporary directory the system reports besides TMPDIR, where it has one.
  virtual std::optional<std::string> system_temp_dir() const = 0;
  // A whole text file; nothing when it cannot be read.
  virtual std::optional<std::string> read_file(const std::string& path) const = 0;
  // The running executable's path.
  virtual std::optional<std::string> executable() const = 0;
  // The canonical form of an existing path; nothing when it does not exist.
  virtual std::optional<std::string> canonical(const std::string& path) const = 0;
  // True when `directory` lies inside the tree this program was built in.
  virtual bool in_build_tree(const std::string& directory) const = 0;
};

std::shared_ptr<const Environment> system_environment();

}  // namespace ombrel::path

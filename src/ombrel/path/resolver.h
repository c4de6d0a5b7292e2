// The path plugin's one shared resolver: the base directories of this application (its
// identifier, the platform's location column, the system environment) and the expansion of
// base-directory variables in scoped paths. Immutable after construction; any thread.
// Failures are "unknown path" as locations.h says.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ombrel/base/result.h"
#include "ombrel/path/base_directory.h"
#include "ombrel/path/environment.h"
#include "ombrel/path/locations.h"

namespace ombrel::path {

class PathResolver {
 public:
  explicit PathResolver(std::string identifier, const LocationTable& table = current_locations(),
                        std::shared_ptr<const Environment> env = system_environment());

  [[nodiscard]] Result<std::string> directory(BaseDirectory directory) const;

  // The directory with `path` appended. Below Resource, `path` is rebuilt so that it cannot
  // leave the folder ("/" becomes "_root_", ".." becomes "_up_"); below any other base it is
  // appended as written, and an absolute `path` replaces the base.
  [[nodiscard]] Result<std::string> resolve_directory(BaseDirectory directory,
                                                      std::optional<std::string_view> path) const;

  // A leading "$NAME" variable (kBaseDirectories) replaced by its directory, which fails as
  // `directory` does; any other start is kept as written. ".." components are dropped throughout,
  // so the result never climbs above its start.
  [[nodiscard]] Result<std::string> expand_variables(std::string_view path) const;

 private:
  std::string m_identifier;
  const LocationTable& m_table;
  std::shared_ptr<const Environment> m_env;
};

}  // namespace ombrel::path

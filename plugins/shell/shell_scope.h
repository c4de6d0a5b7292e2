// The shell scope: entries attached to grants that name the programs a page may run and the
// arguments each accepts. Entries are decoded once per scope by the permission authority
// (`from_scope_value`; a malformed entry fails with its decoder text, which the authority wraps
// in "error deserializing scope: {}", and a validator that does not compile stops the program).
// Checking a call (`prepare`, `prepare_sidecar`) is pure and may run on any thread; it fails
// with the scope texts below.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/base/result.h"
#include "plugins/shell/command.h"
#include "plugins/shell/process_args.h"

namespace re2 {
class RE2;
}

namespace ombrel {
class AppHandle;
}

namespace ombrel::shell {

inline constexpr std::string_view kImproperSidecarFlag =
    "The scoped command was called with the improper sidecar flag set";
inline constexpr std::string_view kSidecarPathFailed =
    "The scoped sidecar command was validated, but failed to create the path to the command: {}";
inline constexpr std::string_view kScopedCommandNotFound = "Scoped command {} not found";
inline constexpr std::string_view kArgumentMissing =
    "Scoped command argument at position {} must match regex validation {} but it was not found";
inline constexpr std::string_view kArgumentRefused =
    "Scoped command argument at position {} was found, but failed regex validation {}";
inline constexpr std::string_view kUnexpectedFormat =
    "Scoped command {} received arguments in an unexpected format";
inline constexpr std::string_view kCommandRequired = "The shell scope `command` value is required.";

// One argument rule: a fixed text, or a validator that the page's value must match whole.
struct ScopeAllowedArg {
  std::string fixed;
  std::shared_ptr<const re2::RE2> validator;  // null for a fixed text
};

struct ScopeAllowedCommand {
  std::string name;
  std::string command;  // base-directory variables expanded
  std::optional<std::vector<ScopeAllowedArg>> args;  // absent: any arguments
  bool sidecar = false;

  // From a scope value written as {"name", "cmd", "args", "sidecar"}.
  [[nodiscard]] static Result<ScopeAllowedCommand> from_scope_value(const nlohmann::json& value,
                                                                    const AppHandle& app);
  // The same with the command path taken as written.
  [[nodiscard]] static Result<ScopeAllowedCommand> from_json(const nlohmann::json& value);
};

// A validator as compiled: anchored at both ends unless `raw`. Stops the program with
// "invalid regex {}: {}" when it does not compile.
std::shared_ptr<const re2::RE2> compile_validator(std::string_view validator, bool raw);

class ShellScope {
 public:
  ShellScope() = default;
  explicit ShellScope(std::vector<std::shared_ptr<const ScopeAllowedCommand>> allowed)
      : m_allowed(std::move(allowed)) {}

  [[nodiscard]] Result<Command> prepare(std::string_view name, const ExecuteArgs& args) const;
  // `sidecar_path` is the matched `externalBin` entry; the program is its last component.
  [[nodiscard]] Result<Command> prepare_sidecar(std::string_view name,
                                                std::string_view sidecar_path,
                                                const ExecuteArgs& args) const;

 private:
  [[nodiscard]] Result<Command> prepare_as(std::string_view name, const ExecuteArgs& args,
                                           std::optional<std::string_view> sidecar_path) const;

  std::vector<std::shared_ptr<const ScopeAllowedCommand>> m_allowed;
};

// The first `externalBin` entry equal to `name`, or to `name` without a ".exe" ending. Fails
// with "sidecar not configured under `ombrel.conf.json > bundle > externalBin`: {}".
[[nodiscard]] Result<std::string> match_sidecar(const std::optional<std::vector<std::string>>& list,
                                                std::string_view name);

}  // namespace ombrel::shell

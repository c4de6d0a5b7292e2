/*
 * Turns a base directory and an optional path into one text. `directory` looks the base up in the
 * table with the stored identifier and environment, and the other two methods build on it, passing
 * its failure on unchanged. The lookup is repeated on each call, so nothing is cached.
 */
#include "ombrel/path/resolver.h"

#include "ombrel/path/path_text.h"

namespace ombrel::path {
namespace {

using Kind = Component::Kind;

// `path` as components that stay below the resource folder.
std::string confined(std::string_view path) {
  std::string out;
  for (const auto& component : components(path)) {
    std::string_view text = component.text;
    if (component.kind == Kind::CurDir) continue;
    // The replacement names keep the result relative, so `push` cannot swap it for the base:
    // "/../x" becomes "_root_/_up_/x".
    if (component.kind == Kind::Root) text = "_root_";
    if (component.kind == Kind::ParentDir) text = "_up_";
    if (!out.empty()) out += '/';
    out += text;
  }
  return out;
}

}  // namespace

PathResolver::PathResolver(std::string identifier, const LocationTable& table,
                           std::shared_ptr<const Environment> env)
    : m_identifier(std::move(identifier)), m_table(table), m_env(std::move(env)) {}

Result<std::string> PathResolver::directory(BaseDirectory directory) const {
  return base_location(m_table, directory, m_identifier, *m_env);
}

Result<std::string> PathResolver::resolve_directory(BaseDirectory directory,
                                                    std::optional<std::string_view> path) const {
  auto base = this->directory(directory);
  if (!base || !path) return base;
  if (directory == BaseDirectory::Resource) return push(*base, confined(*path));
  return push(*base, *path);
}

Result<std::string> PathResolver::expand_variables(std::string_view path) const {
  const auto parts = components(path);
  std::string out;
  std::size_t rest = 0;
  if (!parts.empty()) {
    const auto& first = parts.front();
    auto variable = first.kind == Kind::Normal ? from_variable(first.text) : std::nullopt;
    if (variable) {
      auto base = directory(*variable);
      if (!base) return base;
      out = std::move(*base);
    } else {
      // For "/a/b" this is "/", and the loop then adds "a" and "b" without doubling the slash.
      out = first.text;
    }
    rest = 1;
  }
  for (std::size_t i = rest; i < parts.size(); ++i) {
    // Skipped rather than applied: "$APPDATA/a/../b" ends in "a/b", not "b".
    if (parts[i].kind != Kind::ParentDir) out = push(out, parts[i].text);
  }
  return out;
}

}  // namespace ombrel::path

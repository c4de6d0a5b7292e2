// A made-up system for the location tables: variables, a user database entry, files, the
// executable and the folders that exist are whatever the test sets.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "ombrel/path/environment.h"

namespace ombrel::path::testing {

struct FakeEnvironment final : Environment {
  std::map<std::string, std::string, std::less<>> variables;
  std::optional<std::string> passwd_home;
  std::map<std::string, std::string> files;
  std::optional<std::string> executable_path;
  std::map<std::string, std::string> canonical_paths;  // only these exist
  std::string build_tree = "/never";

  std::optional<std::string> variable(std::string_view name) const override {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> user_database_home() const override { return passwd_home; }
  std::optional<std::string> system_temp_dir() const override { return std::nullopt; }
  std::optional<std::string> read_file(const std::string& path) const override {
    auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> executable() const override { return executable_path; }
  std::optional<std::string> canonical(const std::string& path) const override {
    auto found = canonical_paths.find(path);
    if (found == canonical_paths.end()) return std::nullopt;
    return found->second;
  }
  bool in_build_tree(const std::string& directory) const override {
    return directory.starts_with(build_tree);
  }
};

}  // namespace ombrel::path::testing

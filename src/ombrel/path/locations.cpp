/*
 * Resolves a well-known directory to a path in two stages. The platform's table says where a
 * location starts (home, an environment variable, the user-dirs file, the temporary directory or
 * the resources), and `start_of` finds that start in the environment. `base_location` then adds
 * the part below it, with the application's identifier filled in. What the system knows is read
 * through the Environment passed in, so either table can be used on any platform.
 */
#include "ombrel/path/locations.h"

#include "ombrel/path/path_text.h"

namespace ombrel::path {
namespace {

using From = Location::From;

constexpr Location none() { return {}; }
constexpr Location home(std::string_view below = {}) { return {From::Home, {}, {}, below}; }
constexpr Location xdg(std::string_view variable, std::string_view fallback,
                       std::string_view below = {}) {
  return {From::Variable, variable, fallback, below};
}
// The key is looked up in the user-dirs file, not in the environment.
constexpr Location xdg_user(std::string_view key, std::string_view fallback) {
  return {From::UserDir, key, fallback, {}};
}
constexpr Location temp() { return {From::Temp, {}, {}, {}}; }
constexpr Location resource() { return {From::Resource, {}, {}, {}}; }

// Replaces each mark and goes on after it in the source text, so a value that itself contains the
// mark is not expanded again. With mark {a} and value x, {a}/logs becomes x/logs. The mark must
// not be empty: the search would then match at 0 for ever.
std::string fill(std::string_view text, std::string_view mark, std::string_view value) {
  std::string out;
  for (auto at = text.find(mark); at != std::string_view::npos; at = text.find(mark)) {
    out.append(text.substr(0, at)).append(value);
    text.remove_prefix(at + mark.size());
  }
  return out.append(text);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The carriage return is dropped too, so files with CRLF line ends read the same.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A shell word as the user-dirs file writes it: double quotes with backslash escapes.
std::string unquote(std::string_view value) {
  // A value without an opening quote is returned unchanged. Otherwise reading stops at the first
  // unescaped quote and drops what follows: "a\"b" # note gives a"b.
  if (!value.starts_with('"')) return std::string(value);
  std::string out;
  for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

Result<std::string> unknown() { return fail(std::string(kUnknownPath)); }

Result<std::string> below_home(const Environment& env, std::string_view fallback) {
  auto home = home_dir(env);
  // An empty fallback means there is no default: the Linux Runtime entry fails when
  // XDG_RUNTIME_DIR is unset or relative.
  if (!home || fallback.empty()) return unknown();
  return push(*home, fallback);
}

Result<std::string> variable_or_fallback(const Location& location, const Environment& env) {
  // Relative values are invalid for the XDG variables and are ignored.
  auto value = env.variable(location.key);
  if (value && is_absolute(*value)) return *value;
  return below_home(env, location.fallback);
}

Result<std::string> user_directory(const LocationTable& table, const Location& location,
                                   const Environment& env) {
  auto home = home_dir(env);
  if (!home) return unknown();
  // The user-dirs file is optional. If it cannot be located or read, or has no usable line for the
  // key, the fallback below home is used and no error is reported.
  if (table.user_dirs.from == From::Variable) {
    auto file = variable_or_fallback(table.user_dirs, env);
    if (file) {
      // `variable_or_fallback` gives only the configuration directory, so the file name in `below`
      // is added here.
      auto text = env.read_file(push(*file, table.user_dirs.below));
      if (text) {
        if (auto found = user_dir(*text, location.key, *home)) return *found;
      }
    }
  }
  return below_home(env, location.fallback);
}

Result<std::string> temp_dir(const Environment& env) {
  // Any non-empty TMPDIR is taken as it stands. The last resort is a constant, so this lookup does
  // not fail.
  if (auto value = env.variable("TMPDIR"); value && !value->empty()) return *value;
  if (auto system = env.system_temp_dir()) return *system;
  return std::string("/tmp");
}

Result<std::string> start_of(const LocationTable& table, const Location& location,
                             const Environment& env) {
  switch (location.from) {
    case From::None:
      return unknown();
    case From::Home:
      if (auto home = home_dir(env)) return *home;
      return unknown();
    case From::Variable:
      return variable_or_fallback(location, env);
    case From::UserDir:
      return user_directory(table, location, env);
    case From::Temp:
      return temp_dir(env);
    case From::Resource:
      return resource_dir(table, env);
  }
  return unknown();
}

}  // namespace

// Rows are found by position through `index_of`, so they must stay in the enum's order: Cache is
// number 2 and has to be row 1. After the rows come the resource path, relative to the
// executable's directory, and the place of the user-dirs file, which this table does without.
const LocationTable kMacosLocations{
    {{
        home("Music"),                                     // Audio
        home("Library/Caches"),                            // Cache
        home("Library/Application Support"),               // Config
        home("Library/Application Support"),               // Data
        home("Library/Application Support"),               // LocalData
        home("Documents"),                                 // Document
        home("Downloads"),                                 // Download
        home("Pictures"),                                  // Picture
        home("Public"),                                    // Public
        home("Movies"),                                    // Video
        resource(),                                        // Resource
        temp(),                                            // Temp
        home("Library/Application Support/{identifier}"),  // AppConfig
        home("Library/Application Support/{identifier}"),  // AppData
        home("Library/Application Support/{identifier}"),  // AppLocalData
        home("Library/Caches/{identifier}"),               // AppCache
        home("Library/Logs/{identifier}"),                 // AppLog
        home("Desktop"),                                   // Desktop
        none(),                                            // Executable
        home("Library/Fonts"),                             // Font
        home(),                                            // Home
        none(),                                            // Runtime
        none(),                                            // Template
    }},
    "../Resources",
    none(),
};

const LocationTable kLinuxLocations{
    {{
        xdg_user("XDG_MUSIC_DIR", "Music"),                          // Audio
        xdg("XDG_CACHE_HOME", ".cache"),                             // Cache
        xdg("XDG_CONFIG_HOME", ".config"),                           // Config
        xdg("XDG_DATA_HOME", ".local/share"),                        // Data
        xdg("XDG_DATA_HOME", ".local/share"),                        // LocalData
        xdg_user("XDG_DOCUMENTS_DIR", "Documents"),                  // Document
        xdg_user("XDG_DOWNLOAD_DIR", "Downloads"),                   // Download
        xdg_user("XDG_PICTURES_DIR", "Pictures"),                    // Picture
        xdg_user("XDG_PUBLICSHARE_DIR", "Public"),                   // Public
        xdg_user("XDG_VIDEOS_DIR", "Videos"),                        // Video
        resource(),                                                  // Resource
        temp(),                                                      // Temp
        xdg("XDG_CONFIG_HOME", ".config", "{identifier}"),           // AppConfig
        xdg("XDG_DATA_HOME", ".local/share", "{identifier}"),        // AppData
        xdg("XDG_DATA_HOME", ".local/share", "{identifier}"),        // AppLocalData
        xdg("XDG_CACHE_HOME", ".cache", "{identifier}"),             // AppCache
        xdg("XDG_STATE_HOME", ".local/state", "{identifier}/logs"),  // AppLog
        xdg_user("XDG_DESKTOP_DIR", "Desktop"),                      // Desktop
        xdg("XDG_BIN_HOME", ".local/bin"),                           // Executable
        xdg("XDG_DATA_HOME", ".local/share", "fonts"),               // Font
        home(),                                                      // Home
        xdg("XDG_RUNTIME_DIR", ""),                                  // Runtime
        xdg_user("XDG_TEMPLATES_DIR", "Templates"),                  // Template
    }},
    "../lib/{executable}",
    xdg("XDG_CONFIG_HOME", ".config", "user-dirs.dirs"),
};

std::optional<std::string> home_dir(const Environment& env) {
  // An empty HOME counts as unset; otherwise paths would be built on an empty base.
  if (auto home = env.variable("HOME"); home && !home->empty()) return *home;
  if (auto home = env.user_database_home(); home && !home->empty()) return *home;
  return std::nullopt;
}

Result<std::string> base_location(const LocationTable& table, BaseDirectory directory,
                                  std::string_view identifier, const Environment& env) {
  const Location& location = table.bases[index_of(directory)];
  auto start = start_of(table, location, env);
  // Returns both a failed start and a location with nothing below it. For AppLog on Linux with
  // XDG_STATE_HOME unset, home /home/u and identifier com.example.app, the start is
  // /home/u/.local/state and the result adds com.example.app/logs.
  if (!start || location.below.empty()) return start;
  return push(*start, fill(location.below, kIdentifierMark, identifier));
}

Result<std::string> resource_dir(const LocationTable& table, const Environment& env) {
  auto executable = env.executable();
  if (!executable) return unknown();
  const auto slash = executable->rfind('/');
  if (slash == std::string::npos) return unknown();
  // Keeps the slash when the executable sits in the root: /app gives /, while /usr/bin/app gives
  // /usr/bin.
  std::string directory = executable->substr(0, slash == 0 ? 1 : slash);
  // A program run from its build tree uses its own directory, before the installed layout is
  // considered.
  if (env.in_build_tree(directory)) return directory;
  const auto name = std::string_view(*executable).substr(slash + 1);
  // The canonical form removes the `..` and exists only if the directory does. On Linux
  // /usr/bin/app leads to /usr/bin/../lib/app, which becomes /usr/lib/app when no symbolic links
  // are involved.
  auto canonical = env.canonical(push(directory, fill(table.resources, kExecutableMark, name)));
  if (!canonical) return unknown();
  return *canonical;
}

std::optional<std::string> user_dir(std::string_view file, std::string_view key,
                                    std::string_view home) {
  std::optional<std::string> found;
  while (!file.empty()) {
    const auto end = file.find('\n');
    const auto line = trim(file.substr(0, end));
    // The last line may lack a newline. Without the `npos` case, `end + 1` would wrap to 0,
    // nothing would be removed and the loop would not end.
    file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
    const auto equals = line.find('=');
    if (line.starts_with('#') || equals == std::string_view::npos) continue;
    if (trim(line.substr(0, equals)) != key) continue;
    // The last assignment wins, as when the file is sourced.
    auto value = unquote(trim(line.substr(equals + 1)));
    // Only a leading $HOME is expanded, and it must be the whole name: $HOMEX/a does not match.
    // With home /home/u, $HOME/Music/ leaves /Music once the five characters and the trailing
    // slash are gone, giving /home/u/Music. A value that is neither this nor absolute is ignored
    // and leaves an earlier match in place.
    if (value == "$HOME" || value.starts_with("$HOME/")) {
      std::string rest = value.substr(5);
      while (rest.ends_with('/')) rest.pop_back();
      found = std::string(home) + rest;
    } else if (is_absolute(value)) {
      found = std::move(value);
    }
  }
  return found;
}

}  // namespace ombrel::path

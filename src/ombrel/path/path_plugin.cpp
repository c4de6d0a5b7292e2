/*
 * Connects page commands to the path functions: a small struct per command names its arguments in
 * `fields()`, and a lambda passes them on. The directory command goes to the `PathResolver` that
 * setup puts in managed state, and "resolve" first reads the process's working directory; the
 * others work on the text alone. Native code reaches the same resolver through `expand_variables`,
 * so both sides see the same base directories.
 */
#include "ombrel/path/path_plugin.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ombrel/app/app_handle.h"
#include "ombrel/base/format.h"
#include "ombrel/ipc/command_table.h"
#include "ombrel/path/path_text.h"
#include "ombrel/path/resolver.h"
#include "ombrel/scripts/scripts.h"

namespace ombrel::path {
namespace {

// `resolver` is injected from managed state, while `directory` and `path` are the command's own
// arguments. Without `path` the answer is the bare base directory.
struct ResolveDirectoryArgs {
  ipc::State<PathResolver> resolver;
  BaseDirectory directory{};
  std::optional<std::string> path;
  static constexpr auto fields() {
    return ipc::args(ipc::injected("resolver", &ResolveDirectoryArgs::resolver),
                     ipc::arg("directory", &ResolveDirectoryArgs::directory),
                     ipc::arg("path", &ResolveDirectoryArgs::path));
  }
};

struct PathsArgs {
  std::vector<std::string> paths;
  static constexpr auto fields() { return ipc::args(ipc::arg("paths", &PathsArgs::paths)); }
};

struct PathArgs {
  std::string path;
  static constexpr auto fields() { return ipc::args(ipc::arg("path", &PathArgs::path)); }
};

struct BasenameArgs {
  std::string path;
  std::optional<std::string> ext;
  static constexpr auto fields() {
    return ipc::args(ipc::arg("path", &BasenameArgs::path), ipc::arg("ext", &BasenameArgs::ext));
  }
};

Result<std::string> current_dir() {
  // The `error_code` overload turns an unreadable or removed working directory into a failed
  // Result instead of an exception.
  std::error_code error;
  auto cwd = std::filesystem::current_path(error);
  if (error) return fail(format(kNoCurrentDir, error.message()));
  return cwd.string();
}

ipc::CommandTable commands() {
  return ipc::CommandTable()
      .sync("resolve_directory",
            [](ResolveDirectoryArgs args) {
              return args.resolver->resolve_directory(args.directory, args.path);
            })
      .sync("resolve",
            [](PathsArgs args) -> Result<std::string> {
              // Read on each call, so a changed working directory counts at once. A failed read
              // ends the command even if an absolute text in `paths` would have replaced the
              // directory.
              auto cwd = current_dir();
              if (!cwd) return cwd;
              return resolve(*cwd, args.paths);
            })
      .sync("normalize", [](PathArgs args) -> Result<std::string> { return normalize(args.path); })
      .sync("join", [](PathsArgs args) -> Result<std::string> { return join(args.paths); })
      .sync("dirname", [](PathArgs args) { return dirname(args.path); })
      .sync("extname", [](PathArgs args) { return extname(args.path); })
      .sync("basename", [](BasenameArgs args) { return basename(args.path, args.ext); })
      .sync("is_absolute", [](PathArgs args) -> Result<bool> { return is_absolute(args.path); });
}

}  // namespace

std::shared_ptr<Plugin> plugin() {
  return PluginBuilder(std::string(kPluginName))
      .js_init_script(scripts::path_constants_script())
      .invoke_handler(commands().handler())
      .setup([](const AppHandle& app, const Json&) -> Result<void> {
        // The identifier is fixed here; the location table and the environment keep the
        // constructor's defaults.
        app.manage(std::make_shared<PathResolver>(app.config().identifier));
        return {};
      })
      .try_build()
      .value();
}

Result<std::string> expand_variables(const AppHandle& app, std::string_view path) {
  auto resolver = app.state<PathResolver>();
  if (!resolver) return fail(std::string(kUnknownPath));
  return resolver->expand_variables(path);
}

}  // namespace ombrel::path

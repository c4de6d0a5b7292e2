/*
 * Checks the macOS and Linux location tables, the resource directory rule and PathResolver against
 * a FakeEnvironment, so that directory results do not depend on the machine. user_env() builds one
 * user who serves both tables, and located() turns a result or its error into a single string for
 * comparison. The later tests change the environment's fields to reach the fallbacks and failures.
 * PathResolver is then tested on top of the tables, with expectations built from the directories
 * it reports itself.
 */
#include "ombrel/path/locations.h"

#include <gtest/gtest.h>

#include <memory>

#include "ombrel/path/resolver.h"
#include "path/fake_environment.h"
#include "support/matchers.h"

namespace ombrel::path {
namespace {

using testing::FakeEnvironment;
using B = BaseDirectory;

// Becomes the application's own folder in the App directories, such as /cfg/io.varnek.desktop.
constexpr std::string_view kId = "io.varnek.desktop";

std::string located(const LocationTable& table, BaseDirectory directory, const Environment& env) {
  auto result = base_location(table, directory, kId, env);
  return result ? *result : "fails: " + result.error().message;
}

// A Linux user with some XDG variables set (one of them wrongly relative) and a user-dirs file
// in the configured place; the installed program lives in /opt/app/bin.
std::shared_ptr<FakeEnvironment> user_env() {
  // Each call makes a new environment, so a test may change its copy freely. It is shared because
  // PathResolver takes it that way.
  auto env = std::make_shared<FakeEnvironment>();
  // The relative XDG_CACHE_HOME is ignored, which leaves /home/u/.cache. XDG_DATA_HOME is unset,
  // so data falls back to /home/u/.local/share.
  env->variables = {{"HOME", "/home/u"},
                    {"XDG_CONFIG_HOME", "/cfg"},
                    {"XDG_CACHE_HOME", "relative/cache"},
                    {"XDG_RUNTIME_DIR", "/run/user/1000"}};
  // Found under /cfg because XDG_CONFIG_HOME points there. $HOME is expanded and escaped quotes
  // are undone; "$HOME/" gives the home itself. The relative "Films" is refused, so Video stays at
  // /home/u/Videos. Of the two picture lines the later one wins, in spite of its spaces.
  env->files["/cfg/user-dirs.dirs"] =
      "# written by the user-dirs tool\n"
      "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"
      "XDG_DOCUMENTS_DIR=\"/data/my \\\"docs\\\"\"\n"
      "XDG_DESKTOP_DIR=\"$HOME/\"\n"
      "XDG_VIDEOS_DIR=\"Films\"\n"
      "XDG_PICTURES_DIR=\"$HOME/Old\"\n"
      "  XDG_PICTURES_DIR = \"$HOME/Photos\"\n";
  env->executable_path = "/opt/app/bin/varnek";
  // The keys must equal the text that is looked up, including the "..", because the fake compares
  // strings. A path without an entry counts as not existing.
  env->canonical_paths = {{"/opt/app/bin/../Resources", "/opt/app/Resources"},
                          {"/opt/app/bin/../lib/varnek", "/opt/app/lib/varnek"}};
  return env;
}

TEST(Locations, BothColumns) {
  const auto env = user_env();
  struct Case {
    BaseDirectory directory;
    std::string on_macos;
    std::string on_linux;
  };
  // The macOS column ignores the XDG variables although both columns share one environment. AppLog
  // on Linux puts the identifier before "logs", under .local/state. Where a platform has no such
  // directory the row expects the error text.
  const Case cases[] = {
      {B::Audio, "/home/u/Music", "/home/u/Tunes"},
      {B::Cache, "/home/u/Library/Caches", "/home/u/.cache"},
      {B::Config, "/home/u/Library/Application Support", "/cfg"},
      {B::Data, "/home/u/Library/Application Support", "/home/u/.local/share"},
      {B::LocalData, "/home/u/Library/Application Support", "/home/u/.local/share"},
      {B::Document, "/home/u/Documents", "/data/my \"docs\""},
      {B::Download, "/home/u/Downloads", "/home/u/Downloads"},
      {B::Picture, "/home/u/Pictures", "/home/u/Photos"},
      {B::Public, "/home/u/Public", "/home/u/Public"},
      {B::Video, "/home/u/Movies", "/home/u/Videos"},
      {B::Resource, "/opt/app/Resources", "/opt/app/lib/varnek"},
      {B::Temp, "/tmp", "/tmp"},
      {B::AppConfig, "/home/u/Library/Application Support/io.varnek.desktop",
       "/cfg/io.varnek.desktop"},
      {B::AppData, "/home/u/Library/Application Support/io.varnek.desktop",
       "/home/u/.local/share/io.varnek.desktop"},
      {B::AppLocalData, "/home/u/Library/Application Support/io.varnek.desktop",
       "/home/u/.local/share/io.varnek.desktop"},
      {B::AppCache, "/home/u/Library/Caches/io.varnek.desktop", "/home/u/.cache/io.varnek.desktop"},
      {B::AppLog, "/home/u/Library/Logs/io.varnek.desktop",
       "/home/u/.local/state/io.varnek.desktop/logs"},
      {B::Desktop, "/home/u/Desktop", "/home/u"},
      {B::Executable, "fails: unknown path", "/home/u/.local/bin"},
      {B::Font, "/home/u/Library/Fonts", "/home/u/.local/share/fonts"},
      {B::Home, "/home/u", "/home/u"},
      {B::Runtime, "fails: unknown path", "/run/user/1000"},
      {B::Template, "fails: unknown path", "/home/u/Templates"},
  };
  // A directory added to the enumeration without a row here makes this fail.
  ASSERT_EQ(std::size(cases), kBaseDirectoryCount);
  for (const auto& c : cases) {
    const auto name = kBaseDirectories[index_of(c.directory)].name;
    EXPECT_EQ(located(kMacosLocations, c.directory, *env), c.on_macos) << name;
    EXPECT_EQ(located(kLinuxLocations, c.directory, *env), c.on_linux) << name;
  }
}

TEST(Locations, HomeTemporaryAndVariables) {
  FakeEnvironment env;
  env.passwd_home = "/var/lib/u";
  env.variables = {{"HOME", ""}, {"TMPDIR", "/scratch"}, {"XDG_DATA_HOME", "/xdg/data"}};
  // An empty HOME falls back to the user database.
  EXPECT_EQ(located(kMacosLocations, B::Home, env), "/var/lib/u");
  EXPECT_EQ(located(kLinuxLocations, B::Temp, env), "/scratch");
  // The font folder is derived from the data directory, so XDG_DATA_HOME moves it too.
  EXPECT_EQ(located(kLinuxLocations, B::Font, env), "/xdg/data/fonts");

  // Without any home only what needs none is found.
  env.passwd_home.reset();
  for (const auto* table : {&kMacosLocations, &kLinuxLocations}) {
    // Compares two truth values: Linux still finds AppData through XDG_DATA_HOME without a home,
    // while macOS must not give that path.
    EXPECT_EQ(located(*table, B::AppData, env) == "/xdg/data/io.varnek.desktop",
              table == &kLinuxLocations);
    EXPECT_EQ(located(*table, B::Home, env), "fails: unknown path");
    EXPECT_EQ(located(*table, B::Document, env), "fails: unknown path");
    EXPECT_EQ(located(*table, B::Cache, env), "fails: unknown path");
    EXPECT_EQ(located(*table, B::Temp, env), "/scratch");
  }
  // No runtime directory without XDG_RUNTIME_DIR.
  EXPECT_EQ(located(kLinuxLocations, B::Runtime, env), "fails: unknown path");
}

TEST(Locations, ResourceDirectory) {
  auto env = user_env();
  // Not installed where the rule points.
  env->canonical_paths.clear();
  EXPECT_THAT(resource_dir(kLinuxLocations, *env), FailsWith("unknown path"));
  EXPECT_THAT(resource_dir(kMacosLocations, *env), FailsWith("unknown path"));
  // A development build uses the executable's own directory.
  env->build_tree = "/opt/app";
  // /opt/app/bin begins with the build tree's path, so it is used as it is, although no canonical
  // path exists any more.
  EXPECT_EQ(resource_dir(kLinuxLocations, *env), "/opt/app/bin");
  EXPECT_EQ(resource_dir(kMacosLocations, *env), "/opt/app/bin");
  env->executable_path.reset();
  // Even in a build tree there is no directory to use when the executable is unknown.
  EXPECT_THAT(resource_dir(kLinuxLocations, *env), FailsWith("unknown path"));
}

TEST(PathResolver, ResolveDirectoryAndVariables) {
  const auto env = user_env();
  for (const auto* table : {&kMacosLocations, &kLinuxLocations}) {
    const PathResolver resolver(std::string(kId), *table, env);
    // Taken from the resolver under test, so the same rows fit both platforms.
    const auto app_data = *resolver.directory(B::AppData);
    const auto resources = *resolver.directory(B::Resource);
    struct Case {
      BaseDirectory directory;
      std::optional<std::string> path;
      std::string expected;
    };
    // Under AppData the path is joined with its ".." kept, and an absolute path replaces the base.
    // Under Resource a leading "/" turns into _root_, ".." into _up_, and "." and a final slash
    // are dropped, so "../x" becomes _up_/x below the resources.
    const Case cases[] = {
        {B::AppData, "x/y", app_data + "/x/y"},
        {B::AppData, "a/../b", app_data + "/a/../b"},
        {B::AppData, "/etc/hosts", "/etc/hosts"},
        {B::AppData, std::nullopt, app_data},
        {B::Resource, "/etc", resources + "/_root_/etc"},
        {B::Resource, "../x", resources + "/_up_/x"},
        {B::Resource, "./a/./b/", resources + "/a/b"},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(resolver.resolve_directory(c.directory, c.path), c.expected)
          << c.path.value_or("(none)");
    }

    // A variable counts only as the first component and in its exact case; an unknown one stays as
    // text. A ".." after the start is dropped without removing the component before it:
    // "/a/../b/./c" gives "/a/b/c". A leading ".." is kept.
    const std::pair<std::string, std::string> expansions[] = {
        {"$APPDATA/../secret", app_data + "/secret"},
        {"$RESOURCE/a/../../b", resources + "/a/b"},
        {"$UNKNOWN/x", "$UNKNOWN/x"},
        {"$appdata/x", "$appdata/x"},
        {"/a/../b/./c", "/a/b/c"},
        {"../x/..", "../x"},
        {"./$HOME", "./$HOME"},
        {"$HOME", "/home/u"},
    };
    for (const auto& [path, expected] : expansions) {
      EXPECT_EQ(resolver.expand_variables(path), expected) << path;
    }
  }
  // $EXE is a known variable, but macOS has no such directory. That is an error, unlike an unknown
  // name, which is left in the text.
  const PathResolver macos(std::string(kId), kMacosLocations, env);
  EXPECT_THAT(macos.expand_variables("$EXE/tool"), FailsWith("unknown path"));
  EXPECT_THAT(macos.resolve_directory(B::Executable, "x"), FailsWith("unknown path"));
}

}  // namespace
}  // namespace ombrel::path

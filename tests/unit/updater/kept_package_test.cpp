/*
 * Tests how the updater keeps one package to fall back on, and how a new version that fails to
 * start is undone with it. A package goes in as pending and is then either promoted over the
 * installed one or discarded, so folder listings show which step ran. The first tests call these
 * steps directly, with plain text as package bytes. The later ones share a fixture that runs shell
 * scripts as the program and goes through the relauncher, where the script's outcome decides
 * between promotion and rollback.
 */
#include "plugins/updater/kept_package.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "plugins/updater/first_start_watch.h"
#include "plugins/updater/rollback.h"
#include "support/matchers.h"
#include "updater_test_support.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using varnek_test::bytes_of;
using varnek_test::package_of;
using varnek_test::read_text;
using varnek_test::TempDir;
using varnek_test::write_text;

// Directory iteration has no specified order, so the names are sorted for ElementsAre to compare
// them in sequence. A leftover file shows up here too and fails an exact listing.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(KeptPackage, OneGenerationIsReplacedOnlyOnceTheNewVersionStarted) {
  TempDir temp;
  const auto packages = kept_packages_in(temp.path() / "cache/update-package");
  EXPECT_FALSE(has_installed(packages));

  ASSERT_THAT(keep_pending(packages, bytes_of("1.3.0")), IsOk());
  struct stat info {};
  ASSERT_EQ(stat(packages.folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  promote_pending(packages);
  EXPECT_EQ(read_text(packages.installed), "1.3.0");

  // Watched: the one before stays until the new one has started.
  ASSERT_THAT(keep_pending(packages, bytes_of("1.4.0")), IsOk());
  EXPECT_EQ(read_text(packages.installed), "1.3.0");
  // Stands for a 1.4.0 that never started: dropping the pending file must leave 1.3.0 as it was.
  discard_pending(packages);
  EXPECT_THAT(names_in(packages.folder), testing::ElementsAre("installed.deb"));
  EXPECT_EQ(read_text(packages.installed), "1.3.0");

  ASSERT_THAT(keep_pending(packages, bytes_of("1.4.1")), IsOk());
  promote_pending(packages);
  EXPECT_THAT(names_in(packages.folder), testing::ElementsAre("installed.deb"));
  EXPECT_EQ(read_text(packages.installed), "1.4.1");
}

TEST(KeptPackage, AFolderThatIsNotTheUsersAloneKeepsNothing) {
  TempDir temp;
  const auto packages = kept_packages_in(temp.path() / "shared");
  fs::create_directory(packages.folder);
  // Set explicitly because create_directory is subject to the umask: with 022 it would give 0755,
  // while the test needs a folder that others can write to.
  fs::permissions(packages.folder, fs::perms::all);
  EXPECT_FALSE(keep_pending(packages, bytes_of("x")));
  EXPECT_FALSE(fs::exists(packages.pending));
}

TEST(KeptPackage, IsReinstalledThroughPkexecWithDowngradesForThatStepAlone) {
  TempDir temp;
  const auto packages = kept_packages_in(temp.path() / "kept");
  ASSERT_THAT(keep_pending(packages, bytes_of("old package")), IsOk());
  promote_pending(packages);

  std::vector<std::string> seen;
  std::string contents;
  // The contents are read during the call, since the last argument names a private copy that need
  // not outlive it.
  auto record = [&](const std::vector<std::string>& argv) {
    seen = argv;
    contents = read_text(argv.back());
    return true;
  };
  // Answers with a fixed version whatever path it is given, so the text "old package" can pass for
  // 1.3.0. The inner lambda copies the version because the parameter is gone once states returns.
  auto states = [](std::string version) {
    return [version](const std::string&) { return std::optional<std::string>(version); };
  };
  ASSERT_THAT(reinstall_kept(packages, "1.3.0", record, states("1.3.0")), IsOk());
  ASSERT_EQ(seen.size(), 6u);
  // The sixth argument is the package path, which varies and is checked apart. The parentheses
  // matter: braces would build a vector holding the two iterators.
  EXPECT_THAT(std::vector(seen.begin(), seen.end() - 1),
              testing::ElementsAre("pkexec", "/usr/bin/apt-get", "install", "-y",
                                   "--allow-downgrades"));
  EXPECT_EQ(contents, "old package");
  EXPECT_NE(fs::path(seen.back()).parent_path(), packages.folder)
      << "root reads a private copy, not the user's cache";
  EXPECT_TRUE(has_installed(packages));

  // The kept file no longer being the version to go back to (installed by hand since).
  seen.clear();
  EXPECT_THAT(reinstall_kept(packages, "1.3.0", record, states("1.2.0")),
              FailsWith("the package offered as version 1.3.0 holds version 1.2.0"));
  // The list was cleared before the call, so finding it empty proves that the version check comes
  // ahead of the installer.
  EXPECT_TRUE(seen.empty());

  fs::remove(packages.installed);
  EXPECT_THAT(reinstall_kept(packages, "1.3.0", record, states("1.3.0")),
              FailsWith("no package is kept"));
}

// The installed program is a script at a fixed path, as /usr/bin/varnek is; the fake installer
// "installs" a package by writing the old version's script there.
struct InstalledPackage {
  // Must stay first: the paths below are initialised from it in declaration order.
  TempDir temp;
  fs::path program = temp.path() / "usr/bin/varnek";
  KeptPackages packages = kept_packages_in(temp.path() / "cache/update-package");
  fs::path started = temp.path() / "started";
  std::vector<std::string> installer_argv;

  // The program logs "new" before new_script runs, so a start is recorded even when that script
  // exits with an error. The new package is left pending, the state the relauncher begins with.
  explicit InstalledPackage(const std::string& new_script) {
    write_text(program, "#!/bin/sh\necho new >> '" + started.string() + "'\n" + new_script + "\n");
    fs::permissions(program, fs::perms::owner_all);
    EXPECT_THAT(keep_pending(packages, package_of("1.4.0")), IsOk());
  }
  // Writes the installed file directly, because keep_pending would need the pending place that the
  // constructor already filled with 1.4.0.
  void keep_old() {
    const auto bytes = package_of("1.3.0");
    write_text(packages.installed, std::string(bytes.begin(), bytes.end()));
  }
  void relaunch() {
    InstallSteps steps = system_install_steps();
    // Replaces the installer step, so the test runs no pkexec or apt-get. The rewritten script is
    // given no permissions of its own and relies on the mode set in the constructor.
    steps.run_installer = [this](const std::vector<std::string>& argv) {
      installer_argv = argv;
      write_text(program, "#!/bin/sh\necho old >> '" + started.string() + "'\n");
      return true;
    };
    Env env;
    env.args = {"varnek"};
    watched_relauncher({{}, "1.3.0", "1.4.0", packages.folder}, 5s, steps)(program, env);
  }
  // What has started, once `expected` lines are there or after 3 s.
  std::string runs(std::size_t expected) { return varnek_test::text_with_lines(started, expected); }
};

TEST(WatchedPackage, AFailedVersionIsRolledBackByReinstallingTheKeptPackage) {
  InstalledPackage installed("exit 1");
  installed.keep_old();
  installed.relaunch();
  EXPECT_EQ(installed.runs(2), "new\nold\n");
  ASSERT_FALSE(installed.installer_argv.empty());
  EXPECT_THAT(installed.installer_argv, testing::Contains("--allow-downgrades"));
  EXPECT_EQ(rolled_back_version(installed.packages.rolled_back), "1.4.0");
  EXPECT_THAT(names_in(installed.packages.folder),
              testing::ElementsAre("installed.deb", "rolled-back"))
      << "the failed version's package is not kept";
}

TEST(WatchedPackage, AVersionThatStartsBecomesTheKeptPackage) {
  // The line written to the reported descriptor is what marks the version as started. The doubled
  // backslash leaves \n for the shell's printf to turn into a newline.
  InstalledPackage installed("printf 'loaded\\n' >&$OMBREL_UPDATE_REPORT_FD");
  installed.keep_old();
  installed.relaunch();
  EXPECT_EQ(installed.runs(1), "new\n");
  EXPECT_TRUE(installed.installer_argv.empty());
  EXPECT_THAT(names_in(installed.packages.folder), testing::ElementsAre("installed.deb"));
  EXPECT_EQ(dpkg_deb_version(installed.packages.installed.string()), "1.4.0");
}

TEST(WatchedPackage, WithoutAKeptPackageTheFailedVersionStaysAndTheLineSaysWhy) {
  InstalledPackage installed("exit 1");
  testing::internal::CaptureStderr();
  installed.relaunch();
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_THAT(told, testing::HasSubstr(
                        "update: version 1.4.0 ended with status 1 before its page loaded; no "
                        "package of version 1.3.0 is kept to go back to (it was not installed by "
                        "this updater), so version 1.4.0 stays"));
  EXPECT_EQ(installed.runs(1), "new\n");
  EXPECT_TRUE(installed.installer_argv.empty());
  EXPECT_EQ(rolled_back_version(installed.packages.rolled_back), std::nullopt);
  // The pending 1.4.0 package is dropped although that version stays in use, because it never
  // reported a start. With nothing undone, no rolled-back file is written either.
  EXPECT_THAT(names_in(installed.packages.folder), testing::IsEmpty());
}

}  // namespace
}  // namespace ombrel::updater

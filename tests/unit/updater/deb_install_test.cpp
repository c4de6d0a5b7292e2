#include "plugins/updater/deb_install.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "ombrel/process/spawn.h"
#include "plugins/updater/kept_package.h"
#include "plugins/updater/rollback.h"
#include "plugins/updater/updater.h"
#include "support/matchers.h"
#include "updater_test_support.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;
using varnek_test::package_of;
using varnek_test::read_text;
using varnek_test::TempDir;
using varnek_test::write_text;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> bytes_of_file(const fs::path& path) {
  std::string text = read_text(path);
  return {text.begin(), text.end()};
}

// A version reader that ignores the path and gives a fixed answer; `nullopt` plays a package that
// states no version.
auto stated(std::optional<std::string> version) {
  return [version](const std::string&) { return version; };
}

TEST(DebInstall, HandsTheVerifiedFileToAptThroughPkexec) {
  // The path stays one list element with its quotes, spaces and `$(x)` untouched. No shell takes
  // part, so quoting it would change the file name.
  EXPECT_THAT(deb_install_argv("/tmp/it's a \"dir\"/$(x)/update.deb", false),
              testing::ElementsAre("pkexec", "/usr/bin/apt-get", "install", "-y",
                                   "/tmp/it's a \"dir\"/$(x)/update.deb"));
  EXPECT_THAT(deb_install_argv("/tmp/u.deb", true),
              testing::ElementsAre("pkexec", "/usr/bin/apt-get", "install", "-y",
                                   "--allow-downgrades", "/tmp/u.deb"));

  std::vector<std::string> seen;
  std::string contents;
  std::string read_from;
  unsigned directory_mode = 0;
  auto installed = install_deb(
      bytes_of("package bytes"), {"1.4.0", false},
      [&](const auto& argv) {
        seen = argv;
        // The file has to be read inside the runner: its directory is gone by the time
        // `install_deb` returns.
        contents = read_text(argv.back());
        struct stat info {};
        stat(fs::path(argv.back()).parent_path().c_str(), &info);
        // The mask drops the file type bits. 0700 lets only the owner into the directory, so other
        // users cannot swap the package between the version check and the installation.
        directory_mode = info.st_mode & 0777;
        return true;
      },
      [&](const std::string& path) {
        read_from = path;
        return std::optional<std::string>("1.4.0");
      });
  ASSERT_THAT(installed, IsOk());
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(read_from, seen.back()) << "the version is read from the file that is installed";
  EXPECT_EQ(contents, "package bytes");
  EXPECT_EQ(directory_mode, 0700u);
  EXPECT_EQ(fs::path(seen.back()).filename(), "update.deb");
  EXPECT_FALSE(fs::exists(fs::path(seen.back()).parent_path()));
}

// The stated version must equal the offered one as text: even `1.4.0-1` is refused for 1.4.0.
// Allowing downgrades does not relax this, as every case here passes `true`.
TEST(DebInstall, APackageOfAnotherVersionIsRefusedBeforeAnythingRuns) {
  struct Case {
    std::optional<std::string> stated;
    const char* error;
  };
  for (const auto& item : std::vector<Case>{
           {"1.2.0", "the package offered as version 1.4.0 holds version 1.2.0"},
           {"1.4.0-1", "the package offered as version 1.4.0 holds version 1.4.0-1"},
           {std::nullopt, "the package offered as version 1.4.0 states no version"},
       }) {
    SCOPED_TRACE(item.error);
    bool ran = false;
    auto result = install_deb(
        bytes_of("x"), {"1.4.0", true},
        [&](const auto&) {
          ran = true;
          return true;
        },
        stated(item.stated));
    EXPECT_THAT(result, FailsWith(item.error));
    EXPECT_FALSE(ran);
  }
}

TEST(DebInstall, ARefusedOrFailedInstallationIsReported) {
  std::string package;
  auto result = install_deb(
      bytes_of("x"), {"1.4.0", false},
      [&](const auto& argv) {
        package = argv.back();
        // Plays a `pkexec` that was declined or a package manager that failed; the runner reports
        // both as `false`. The temporary directory must be removed on this path as well.
        return false;
      },
      stated("1.4.0"));
  EXPECT_THAT(result, FailsWith("Failed to install .deb package"));
  EXPECT_EQ(result.error().kind, ErrorKind::DebInstallFailed);
  EXPECT_FALSE(fs::exists(fs::path(package).parent_path()));
}

TEST(DebInstall, ReadsThePackagesOwnVersion) {
  TempDir temp;
  const auto deb = temp.path() / "p.deb";
  auto bytes = package_of("1.2.0");
  write_text(deb, std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(dpkg_deb_version(deb.string()), "1.2.0");
  write_text(temp.path() / "not.deb", "not a package");
  // A file that is not a package gives no version, which `install_deb` then treats as a reason to
  // refuse.
  EXPECT_EQ(dpkg_deb_version((temp.path() / "not.deb").string()), std::nullopt);
}

// The executable path is the same for every kind, so only `bundle_type` can change the outcome.
UpdaterBuilder builder_for(std::string_view bundle_type) {
  Config config;
  config.endpoints = {*web::Url::parse("https://updates.test/m")};
  UpdaterBuilder builder(config, "Varnek", *web::Version::parse("1.3.0"));
  auto names = platform_names(platform::kLinux);
  names.arch = "x86_64";
  names.bundle_type = bundle_type;
  builder.executable_path("/usr/bin/varnek").platform(names);
  return builder;
}

// An installed package's executable sits in a shared directory, which only the package manager
// may change; any other kind started from there has no install location.
TEST(DebInstall, TheKindDecidesWhetherAnInstallLocationIsNeeded) {
  EXPECT_THAT(builder_for("app").build(),
              FailsWith("Failed to determine updater package extract path."));
  auto deb = builder_for("deb").build();
  ASSERT_THAT(deb, IsOk());
  // An empty path is a valid result for a package, since nothing is unpacked by the updater
  // itself.
  EXPECT_TRUE(deb->extract_path().empty());
  EXPECT_TRUE(deb->rollback_record().empty()) << "nothing kept, nothing recorded";
  // Naming a package folder is what turns the rollback record on; the record is a file inside that
  // folder.
  auto keeping = builder_for("deb");
  keeping.package_folder("/cache/update-package");
  EXPECT_EQ(keeping.build()->rollback_record(), "/cache/update-package/rolled-back");
}

// The system's runner, with a recording pkexec first on PATH.
class RecordingPkexec : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    // `getenv` may return null, which a string cannot be built from. The value is also copied here
    // because a later `setenv` may invalidate the pointer.
    m_saved_path = path ? path : "";
    // The script writes one argument per line to `argv`. Its empty loop leaves `last` holding the
    // final argument, the package path, and the file is copied because the original is deleted
    // after the run. It exits with `PKEXEC_STATUS`, or 0 when that is unset.
    write_text(m_bin.path() / "pkexec",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/argv\"\n"
               "for last; do :; done; cp \"$last\" \"$(dirname \"$0\")/package\"\nexit \"${PKEXEC_STATUS:-0}\"\n");
    fs::permissions(m_bin.path() / "pkexec", fs::perms::owner_all);
    // The old search path stays behind the new entry, as the script still needs `dirname` and
    // `cp`.
    setenv("PATH", (m_bin.path().string() + ":" + m_saved_path).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", m_saved_path.c_str(), 1);
    // The environment belongs to the whole process, so a status left set would make `pkexec` fail
    // in later tests.
    unsetenv("PKEXEC_STATUS");
  }
  std::string recorded(const char* name) const { return read_text(m_bin.path() / name); }

  TempDir m_bin;
  std::string m_saved_path;
};

TEST_F(RecordingPkexec, ADebUpdateInstallsThePackageItself) {
  const auto package = package_of("1.4.0");
  Update update;
  update.bundle_type = "deb";
  update.version = "1.4.0";
  ASSERT_THAT(update.install(package), IsOk());
  EXPECT_EQ(recorded("argv").find("--allow-downgrades"), std::string::npos) << recorded("argv");
  // The final slash shows that the package path follows directly and is absolute.
  EXPECT_THAT(recorded("argv"), testing::StartsWith("/usr/bin/apt-get\ninstall\n-y\n/"));
  EXPECT_EQ(bytes_of_file(m_bin.path() / "package"), package);

  // Only an update that asked for downgrades lets the package manager go back.
  update.allow_downgrades = true;
  ASSERT_THAT(update.install(package), IsOk());
  EXPECT_THAT(recorded("argv"), testing::StartsWith("/usr/bin/apt-get\ninstall\n-y\n"
                                                    "--allow-downgrades\n/"));

  // Any status other than zero counts as a failed installation.
  setenv("PKEXEC_STATUS", "126", 1);
  EXPECT_THAT(update.install(package), FailsWith("Failed to install .deb package"));
}

// The package goes in first; only then is it kept for a rollback and the watch set up.
TEST_F(RecordingPkexec, AnInstalledPackageIsKeptAsThePendingGeneration) {
  TempDir cache;
  const auto packages = kept_packages_in(cache.path() / "update-package");
  fs::create_directory(packages.folder, cache.path());
  // Begins with 1.4.0 recorded as rolled back, so the empty record at the end proves that a
  // successful installation clears it.
  ASSERT_THAT(remember_rolled_back(packages.rolled_back, "1.4.0"), IsOk());
  const auto package = package_of("1.4.0");
  Update update;
  update.bundle_type = "deb";
  update.version = "1.4.0";
  update.package_folder = packages.folder;
  int watched = 0;
  update.on_installed = [&](const Update&) { ++watched; };

  // The failing run comes first, while no pending package exists yet; after a success, the file
  // would be there whatever the failure did.
  setenv("PKEXEC_STATUS", "1", 1);
  EXPECT_FALSE(update.install(package));
  EXPECT_FALSE(fs::exists(packages.pending));
  EXPECT_EQ(watched, 0);

  unsetenv("PKEXEC_STATUS");
  ASSERT_THAT(update.install(package), IsOk());
  EXPECT_EQ(bytes_of_file(packages.pending), package);
  EXPECT_EQ(rolled_back_version(packages.rolled_back), std::nullopt);
  EXPECT_EQ(watched, 1);
}

// A package this key once signed, served under a newer version than it is.
TEST_F(RecordingPkexec, AnOlderPackageServedAsANewerVersionIsNotInstalled) {
  Update update;
  update.bundle_type = "deb";
  update.version = "1.4.0";
  EXPECT_THAT(update.install(package_of("1.2.0")),
              FailsWith("the package offered as version 1.4.0 holds version 1.2.0"));
  // The mismatch was found before the runner was called, so the user is not asked for a password.
  EXPECT_FALSE(fs::exists(m_bin.path() / "argv"));
}

TEST_F(RecordingPkexec, AnyOtherKindUnpacksTheArchiveWithoutPkexec) {
  TempDir install;
  Update update;
  update.bundle_type = "app";
  update.version = "1.4.0";
  update.executable_name = "varnek";
  update.extract_path = install.path() / "Varnek.app";
  write_text(update.extract_path / "old", "old");
  // The executable in the archive bears the name in `executable_name` and contains a marker with
  // the same version as the update, 1.4.0.
  auto archive = varnek_test::make_tar_gz(
      {varnek_test::file("Varnek.app/new", "new"),
       varnek_test::file("Varnek.app/varnek", "__OMBREL_APP_VERSION[1.4.0]", 0755)});
  ASSERT_THAT(update.install(archive), IsOk());
  // The new file now sits in the extract path, so the archive's top folder was mapped onto the
  // existing bundle.
  EXPECT_EQ(read_text(update.extract_path / "new"), "new");
  EXPECT_FALSE(fs::exists(m_bin.path() / "argv"));
}

}  // namespace
}  // namespace ombrel::updater

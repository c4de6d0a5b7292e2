/*
 * Covers installing a .deb update at three levels: the argument list, install_deb with a lambda as
 * its runner, and Update::install with the system's runner and a fake pkexec. install_deb writes
 * the bytes to a file in a private directory, hands the command to the runner and removes the
 * directory whether the runner succeeds or not. The builder tests show that the bundle type
 * decides whether an extract path is needed. The fixture changes PATH for the whole process and
 * puts it back after each test.
 */
#include "plugins/updater/deb_install.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "plugins/updater/updater.h"
#include "support/matchers.h"
#include "updater_test_support.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;
using varnek_test::read_text;
using varnek_test::TempDir;
using varnek_test::write_text;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(DebInstall, HandsTheVerifiedFileToAptThroughPkexec) {
  // No shell reads this list, so the path stays one argument exactly as given; adding quotes or
  // escapes would name a different file.
  EXPECT_THAT(deb_install_argv("/tmp/it's a \"dir\"/$(x)/update.deb"),
              testing::ElementsAre("pkexec", "/usr/bin/apt-get", "install", "-y",
                                   "--allow-downgrades", "/tmp/it's a \"dir\"/$(x)/update.deb"));

  std::vector<std::string> seen;
  std::string contents;
  unsigned directory_mode = 0;
  // The runner has to read the file and the directory's mode while it is being called, because
  // both are gone once install_deb returns.
  auto installed = install_deb(bytes_of("package bytes"), [&](const auto& argv) {
    seen = argv;
    contents = read_text(argv.back());
    struct stat info {};
    stat(fs::path(argv.back()).parent_path().c_str(), &info);
    // The mask keeps only the permission bits. The expected 0700 shuts out other accounts, which
    // therefore cannot replace the package before apt-get reads it.
    directory_mode = info.st_mode & 0777;
    return true;
  });
  ASSERT_THAT(installed, IsOk());
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(contents, "package bytes");
  EXPECT_EQ(directory_mode, 0700u);
  EXPECT_EQ(fs::path(seen.back()).filename(), "update.deb");
  EXPECT_FALSE(fs::exists(fs::path(seen.back()).parent_path()));
}

TEST(DebInstall, ARefusedOrFailedInstallationIsReported) {
  std::string package;
  // The runner's false is the only failure here. It becomes DebInstallFailed, and the temporary
  // directory must still be removed.
  auto result = install_deb(bytes_of("x"), [&](const auto& argv) {
    package = argv.back();
    return false;
  });
  EXPECT_THAT(result, FailsWith("Failed to install .deb package"));
  EXPECT_EQ(result.error().kind, ErrorKind::DebInstallFailed);
  EXPECT_FALSE(fs::exists(fs::path(package).parent_path()));
}

// Everything but the bundle type is fixed, including an executable directly in /usr/bin, so a
// difference between two builds comes from the type alone.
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
  EXPECT_TRUE(deb->extract_path().empty());
}

// The system's runner, with a recording pkexec first on PATH.
class RecordingPkexec : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    m_saved_path = path ? path : "";
    // The script writes its arguments one per line to `argv` beside itself and copies the fifth to
    // `package`. Counting after pkexec, the arguments are apt-get, install, -y, --allow-downgrades
    // and then the package path. The copy is needed because the original is deleted after the run.
    // The exit status is PKEXEC_STATUS, or 0 when that is unset.
    write_text(m_bin.path() / "pkexec",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/argv\"\n"
               "cp \"$5\" \"$(dirname \"$0\")/package\"\nexit \"${PKEXEC_STATUS:-0}\"\n");
    fs::permissions(m_bin.path() / "pkexec", fs::perms::owner_all);
    // The old PATH stays behind the new directory because the script itself still needs dirname
    // and cp.
    setenv("PATH", (m_bin.path().string() + ":" + m_saved_path).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", m_saved_path.c_str(), 1);
    unsetenv("PKEXEC_STATUS");
  }
  std::string recorded(const char* name) const { return read_text(m_bin.path() / name); }

  TempDir m_bin;
  std::string m_saved_path;
};

TEST_F(RecordingPkexec, ADebUpdateInstallsThePackageItself) {
  Update update;
  update.bundle_type = "deb";
  ASSERT_THAT(update.install(bytes_of("the .deb")), IsOk());
  EXPECT_THAT(recorded("argv"), testing::StartsWith("/usr/bin/apt-get\ninstall\n-y\n"
                                                    "--allow-downgrades\n/"));
  EXPECT_EQ(recorded("package"), "the .deb");

  // The script now exits with 126. A non-zero status gives the same error as a runner that returns
  // false.
  setenv("PKEXEC_STATUS", "126", 1);
  EXPECT_THAT(update.install(bytes_of("the .deb")), FailsWith("Failed to install .deb package"));
}

TEST_F(RecordingPkexec, AnyOtherKindUnpacksTheArchiveWithoutPkexec) {
  TempDir install;
  Update update;
  update.bundle_type = "app";
  update.extract_path = install.path() / "Varnek.app";
  write_text(update.extract_path / "old", "old");
  // The archive's top directory is dropped on unpacking, so Varnek.app/new lands at
  // extract_path/new.
  auto archive = varnek_test::make_tar_gz({varnek_test::file("Varnek.app/new", "new")});
  ASSERT_THAT(update.install(archive), IsOk());
  EXPECT_EQ(read_text(update.extract_path / "new"), "new");
  // The fake writes `argv` whenever it runs, so a missing file shows that pkexec was not called.
  EXPECT_FALSE(fs::exists(m_bin.path() / "argv"));
}

}  // namespace
}  // namespace ombrel::updater

/*
 * Takes an update from its archive to the bundle in place: finding the install location,
 * unpacking, checking the version and swapping, all on real directories. InstallFixture supplies
 * an old bundle, a temporary directory of its own and InstallSteps that record their calls. Tests
 * replace single steps to make a move fail in a chosen way, then check which bundle is installed
 * and that nothing is left over. Two tests fork, one to give up root and one to be killed in the
 * middle of an installation.
 */
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "plugins/updater/archive.h"
#include "plugins/updater/install.h"
#include "plugins/updater/rollback.h"
#include "support/matchers.h"
#include "updater_test_support.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;
using varnek_test::dir;
using varnek_test::Entry;
using varnek_test::file;
using varnek_test::make_tar_gz;
using varnek_test::read_text;
using varnek_test::TempDir;
using varnek_test::write_text;

// Uses lstat, so a link is judged by itself. The structure starts zeroed, so a missing file gives
// mode 0.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Sorted, so that two listings can be compared as vectors whatever order the file system yields.
std::vector<fs::path> children(const fs::path& directory) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(directory)) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ExtractPath, DerivesTheInstallLocationFromTheExecutable) {
  struct Case {
    const char* executable;
    // No value means that the path must be refused.
    std::optional<const char*> location;
  };
  // The location is replaced as a whole, so directories shared with other programs, such as
  // /usr/bin, /opt or /Applications, are refused, and so are relative paths. With Contents/MacOS
  // in the path, the result lies two levels above the executable's directory:
  // /x/Contents/MacOS/deeper/bin gives /x/Contents. Otherwise it is that directory itself.
  for (const auto& item : std::vector<Case>{
           {"/Applications/Varnek.app/Contents/MacOS/varnek", "/Applications/Varnek.app"},
           {"/opt/varnek/varnek", "/opt/varnek"},
           {"/Users/a b/Apps/V.app/Contents/MacOS/x", "/Users/a b/Apps/V.app"},
           {"/x/Contents/MacOS/deeper/bin", "/x/Contents"},
           {"/varnek", std::nullopt},
           {"/usr/bin/varnek", std::nullopt},
           {"/usr/local/bin//varnek", std::nullopt},
           {"/bin/varnek", std::nullopt},
           {"/opt/varnek", std::nullopt},
           {"/Applications/Contents/MacOS/varnek", std::nullopt},
           {"/Contents/MacOS/varnek", std::nullopt},
           {"varnek", std::nullopt},
           {"Contents/MacOS/varnek", std::nullopt},
       }) {
    SCOPED_TRACE(item.executable);
    auto location = extract_path_from_executable(item.executable);
    if (item.location) {
      ASSERT_THAT(location, IsOk());
      EXPECT_EQ(*location, fs::path(*item.location));
    } else {
      EXPECT_THAT(location, FailsWith("Failed to determine updater package extract path."));
    }
  }
}

TEST(ExtractPath, NeverNamesTheUsersHome) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) GTEST_SKIP() << "no HOME";
  EXPECT_THAT(extract_path_from_executable(fs::path(home) / "varnek"),
              FailsWith("Failed to determine updater package extract path."));
  // Only the home directory itself is refused; a directory below it can be an install location.
  EXPECT_THAT(extract_path_from_executable(fs::path(home) / "apps" / "varnek"), IsOk());
}

TEST(UnpackBundle, DropsTheTopDirectoryAndAppliesModesAndTimes) {
  TempDir temp;
  // The first file comes before the entries of its directories, so parents have to be made on
  // demand and still get their stated modes later. The last entry has a dot inside its path, which
  // must not count as a directory.
  auto archive = make_tar_gz({
      file("Other.app/Contents/MacOS/varnek", "#!/bin/sh\n", 04755),
      dir("Other.app/", 0750),
      dir("Other.app/Contents/", 0755),
      file("Other.app/Contents/Info.plist", "plist", 0600),
      varnek_test::symlink("Other.app/Contents/Current", "MacOS/varnek"),
      varnek_test::hardlink("Other.app/Contents/again", "Other.app/Contents/Info.plist"),
      file("Other.app/./Contents/dot", "d"),
  });
  ASSERT_THAT(unpack_bundle(archive, temp.path()), IsOk());
  const fs::path root = temp.path();
  EXPECT_EQ(read_text(root / "Contents/MacOS/varnek"), "#!/bin/sh\n");
  EXPECT_EQ(mode_of(root / "Contents/MacOS/varnek"), 0755u) << "no set-id bits";
  EXPECT_EQ(mode_of(root / "Contents/Info.plist"), 0600u);
  EXPECT_EQ(mode_of(root), 0750u) << "the top entry describes the bundle directory";
  EXPECT_EQ(fs::read_symlink(root / "Contents/Current"), "MacOS/varnek");
  // The hard link names its target with the top directory in front, which must be dropped there
  // too. Two names for one file show that the target was found.
  EXPECT_EQ(fs::hard_link_count(root / "Contents/Info.plist"), 2u);
  EXPECT_EQ(read_text(root / "Contents/dot"), "d");
  struct stat info {};
  stat((root / "Contents/Info.plist").c_str(), &info);
  // The time comes from the archive; without it the file would carry the moment of unpacking.
  EXPECT_EQ(info.st_mtime, 1700000000);
  EXPECT_FALSE(fs::exists(root / "Other.app"));
}

TEST(UnpackBundle, RefusesEntriesThatLeaveTheBundle) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  };
  // Links are judged by where they lead. From App/Contents, ../../outside goes up to App and then
  // above it. Contents/../.. enters a directory first and still ends above App. A file at the top
  // has nothing left of its path once the first component is dropped.
  std::vector<Case> cases = {
      {"absolute path", {file("/tmp/varnek-escape", "x")}},
      {"dot-dot", {file("App/../../varnek-escape", "x")}},
      {"dot-dot inside", {file("App/Contents/../../../varnek-escape", "x")}},
      {"absolute symlink", {varnek_test::symlink("App/link", "/etc")}},
      {"climbing symlink", {varnek_test::symlink("App/Contents/link", "../../outside")}},
      {"climbing after a name", {varnek_test::symlink("App/link", "Contents/../..")}},
      // Each stays inside on its own, but "up" is the bundle itself, so "out" is above it.
      {"chained links",
       {varnek_test::symlink("App/a/b/up", "../.."),
        varnek_test::symlink("App/a/b/out", "up/../..")}},
      {"hard link outside", {varnek_test::hardlink("App/link", "../outside")}},
      {"file at the top", {file("README", "x")}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    TempDir temp;
    // Staging lies one level down, so a file that climbs out of it lands in temp, where the
    // listing below would show it.
    fs::path staging = temp.path() / "staging";
    fs::create_directory(staging);
    std::vector<Entry> entries = {dir("App/"), dir("App/Contents/")};
    entries.insert(entries.end(), item.entries.begin(), item.entries.end());
    auto result = unpack_bundle(make_tar_gz(entries), staging);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Io);
    EXPECT_EQ(children(temp.path()), std::vector<fs::path>{staging});
  }
  // A link that climbs only as far as the bundle is fine.
  TempDir temp;
  // From App/Contents/Resources, ../../Contents goes up to App and back down into Contents, so it
  // never leaves the bundle.
  auto inside = make_tar_gz({dir("App/Contents/Resources/"),
                             varnek_test::symlink("App/Contents/Resources/up", "../../Contents")});
  EXPECT_THAT(unpack_bundle(inside, temp.path()), IsOk());
}

TEST(UnpackBundle, RefusesWhatIsNotAGzipTarArchive) {
  auto good = make_tar_gz({file("App/a", std::string(100000, 'a')), file("App/b", "b")});
  // No data at all, data of another kind, and a good archive cut in half, which begins as valid
  // gzip and fails only on the way.
  std::vector<std::vector<std::uint8_t>> bad = {
      {},
      varnek_test::bytes_of("plain text, not gzip"),
      std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    TempDir temp;
    auto result = unpack_bundle(bad[i], temp.path());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::Io);
  }
}

// A bundle at <temp>/Varnek.app with a marker file, and the steps of the system with the
// calls recorded.
struct InstallFixture {
  // Declared first because the paths below are built from it, and so destroyed last, after the
  // destructor has restored TMPDIR.
  TempDir temp;
  fs::path location = temp.path() / "Varnek.app";
  std::vector<std::string> calls;
  InstallSteps steps = system_install_steps();

  // A private system temporary directory, so that tests running in parallel processes never see
  // each other's installations.
  fs::path system_temp = temp.path() / "tmp";
  // Stays empty when TMPDIR was not set, so the destructor can tell unsetting it from restoring a
  // value.
  std::optional<std::string> saved_tmpdir;

  InstallFixture() {
    if (const char* value = std::getenv("TMPDIR")) saved_tmpdir = value;
    fs::create_directories(system_temp);
    setenv("TMPDIR", system_temp.c_str(), 1);
    write_text(location / "Contents/MacOS/varnek", "old");
    // A copy of the real steps for the wrappers to call. Calling through the member from inside a
    // wrapper would call that wrapper again. The wrappers hold a pointer to this fixture, so it
    // must not be copied or moved.
    auto system = steps;
    steps.rename = [this, system](const fs::path& from, const fs::path& to) {
      // Records file names without directories, since the temporary paths differ in every run.
      calls.push_back("rename " + from.filename().string() + " " + to.filename().string());
      return system.rename(from, to);
    };
    steps.exchange = [this, system](const fs::path& a, const fs::path& b) {
      calls.push_back("exchange");
      return system.exchange(a, b);
    };
    steps.touch = [this](const fs::path& path) { calls.push_back("touch " + path.string()); };
    // Refuses by default, so an installation that asks for elevation unexpectedly fails and shows
    // up in the calls.
    steps.elevated_move = [this](const fs::path&, const fs::path&) {
      calls.push_back("elevated");
      return false;
    };
  }

  ~InstallFixture() {
    if (saved_tmpdir) {
      setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  fs::path previous() const { return generations_of(location).previous; }

  // Everything the installation left behind besides the bundle and the previous generation.
  std::vector<fs::path> leftovers() const {
    // Looks in both places where staging can be: the temporary directory and the directory beside
    // the bundle.
    std::vector<fs::path> out = children(system_temp);
    for (const auto& path : children(temp.path())) {
      if (path != location && path != system_temp && path != previous()) out.push_back(path);
    }
    return out;
  }
};

// A property list that states the bundle's version.
Entry version_plist(const std::string& version) {
  // Only the key for the version is present, which is enough for the check against the offered
  // version.
  return file("Varnek.app/Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
              "<key>CFBundleShortVersionString</key><string>" +
                  version + "</string></dict></plist>");
}

// The version on offer, then the name of the executable, whose own record is consulted when the
// property list states no version.
const ExpectedBundle kNext{"1.4.0", "varnek"};

// Agrees with kNext in version and executable name, so tests that use both get past the version
// check.
std::vector<std::uint8_t> new_bundle() {
  return make_tar_gz({dir("Varnek.app/", 0755), version_plist("1.4.0"),
                      file("Varnek.app/Contents/MacOS/varnek", "new", 0755),
                      file("Varnek.app/Contents/Resources/data", "r")});
}

TEST(InstallBundle, SwapsTheNewBundleInAndCleansUp) {
  InstallFixture fixture;
  ASSERT_THAT(install_bundle(new_bundle(), fixture.location, kNext, fixture.steps), IsOk());
  EXPECT_EQ(read_text(fixture.location / "Contents/MacOS/varnek"), "new");
  EXPECT_EQ(mode_of(fixture.location), 0755u);
  // The order matters. After the exchange the old bundle sits under the staging name, which is why
  // the rename from ombrel_updated_app... to the previous generation moves the old one. The touch
  // comes last, when the new bundle is in place.
  EXPECT_THAT(fixture.calls,
              testing::ElementsAre("exchange",
                                   testing::MatchesRegex("rename ombrel_updated_app.* "
                                                         "\\.Varnek\\.app\\.previous"),
                                   "touch " + fixture.location.string()));
  EXPECT_EQ(read_text(fixture.previous() / "Contents/MacOS/varnek"), "old");
  EXPECT_THAT(fixture.leftovers(), testing::IsEmpty());
}

TEST(InstallBundle, WithoutExchangeMovesAsideAndPutsTheOldBundleBackOnFailure) {
  {
    InstallFixture fixture;
    // ENOSYS here and EINVAL below both mean that exchange is not available, not that the
    // installation has failed.
    fixture.steps.exchange = [](const fs::path&, const fs::path&) { return ENOSYS; };
    ASSERT_THAT(install_bundle(new_bundle(), fixture.location, kNext, fixture.steps), IsOk());
    EXPECT_EQ(read_text(fixture.location / "Contents/MacOS/varnek"), "new");
    EXPECT_EQ(read_text(fixture.previous() / "Contents/MacOS/varnek"), "old");
    EXPECT_THAT(fixture.leftovers(), testing::IsEmpty());
  }
  InstallFixture fixture;
  // Taken before the member is replaced, and captured by value, so the new function does not end
  // up calling itself.
  auto system = fixture.steps.rename;
  fixture.steps.exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  // Tells the moves apart by their source. The old bundle is moved aside first, the staged one
  // then fails to move in, and the rename that brings the old one back has a different source and
  // works.
  fixture.steps.rename = [system](const fs::path& from, const fs::path& to) {
    // Moving the new bundle in fails; every other rename works.
    if (from.filename().string().starts_with(kStagingPrefix)) return EIO;
    return system(from, to);
  };
  auto result = install_bundle(new_bundle(), fixture.location, kNext, fixture.steps);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Io);
  EXPECT_EQ(read_text(fixture.location / "Contents/MacOS/varnek"), "old");
  EXPECT_THAT(fixture.leftovers(), testing::IsEmpty());
}

// Runs all four combinations of a refusal met at the exchange (EACCES) or at the rename (EPERM)
// with a move that is granted or cancelled.
TEST(InstallBundle, APermissionDeniedMoveGoesThroughTheElevatedMove) {
  for (bool exchange_supported : {true, false}) {
    SCOPED_TRACE(exchange_supported ? "exchange" : "rename");
    for (bool granted : {true, false}) {
      SCOPED_TRACE(granted ? "granted" : "cancelled");
      InstallFixture fixture;
      fixture.steps.exchange = [&](const fs::path&, const fs::path&) {
        return exchange_supported ? EACCES : ENOSYS;
      };
      fixture.steps.rename = [](const fs::path&, const fs::path&) { return EPERM; };
      fs::path moved_from;
      fixture.steps.elevated_move = [&](const fs::path& location, const fs::path& staging) {
        // When elevation is asked for, the staged bundle must still be complete and the target
        // must be the install location. Both are checked here because staging is gone once the
        // installation returns.
        EXPECT_EQ(location, fixture.location);
        EXPECT_EQ(read_text(staging / "Contents/MacOS/varnek"), "new");
        moved_from = staging;
        if (!granted) return false;
        // Does what the privileged command is there for: the old bundle goes and the staged one
        // takes its place.
        fs::remove_all(location);
        fs::rename(staging, location);
        return true;
      };
      auto result = install_bundle(new_bundle(), fixture.location, kNext, fixture.steps);
      // Only the replaced step sets this path, so a value shows that elevation was really
      // requested.
      EXPECT_FALSE(moved_from.empty());
      if (granted) {
        EXPECT_THAT(result, IsOk());
        EXPECT_EQ(read_text(fixture.location / "Contents/MacOS/varnek"), "new");
        EXPECT_THAT(fixture.calls, testing::Contains("touch " + fixture.location.string()));
      } else {
        EXPECT_THAT(result, FailsWith("Failed to move the new app into place"));
        EXPECT_EQ(result.error().io_code, std::errc::permission_denied);
        EXPECT_EQ(read_text(fixture.location / "Contents/MacOS/varnek"), "old");
      }
      // Holds for both outcomes: a granted move has renamed the staged bundle away, and after a
      // cancelled one the installation has to remove it itself.
      EXPECT_FALSE(fs::exists(moved_from));
      EXPECT_THAT(fixture.leftovers(), testing::IsEmpty());
    }
  }
}

TEST(InstallBundle, ABrokenArchiveLeavesTheInstalledBundleAlone) {
  InstallFixture fixture;
  auto archive = new_bundle();
  // Without its last 20 bytes the archive still starts well, so the damage shows only near the end
  // of unpacking. No move may have been recorded by then.
  archive.resize(archive.size() - 20);
  auto result = install_bundle(archive, fixture.location, kNext, fixture.steps);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Io);
  EXPECT_EQ(read_text(fixture.location / "Contents/MacOS/varnek"), "old");
  EXPECT_THAT(fixture.calls, testing::IsEmpty());
  EXPECT_THAT(fixture.leftovers(), testing::IsEmpty());
}

TEST(InstallBundle, AMissingInstallLocationFailsWithoutTouchingAnything) {
  InstallFixture fixture;
  fs::remove_all(fixture.location);
  auto result = install_bundle(new_bundle(), fixture.location, kNext, fixture.steps);
  ASSERT_FALSE(result);
  // The code tells a missing location from a refused one. The new bundle must not be installed
  // where none was before.
  EXPECT_EQ(result.error().io_code, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(fixture.location));
  EXPECT_THAT(fixture.leftovers(), testing::IsEmpty());
}

// A signed archive of an older release, served as a newer version: refused after unpacking and
// before anything is moved, whether the bundle states its version in its property list or only
// in its executable's record.
TEST(InstallBundle, ABundleOfAnotherVersionThanOfferedIsNotInstalled) {
  const Entry top = dir("Varnek.app/", 0755);
  // The literal is split because a hex escape takes in every hex digit that follows, and the E of
  // ELF is one. The dots around the record stand for the other bytes of a program, in which it has
  // to be found.
  const Entry program_120 = file("Varnek.app/Contents/MacOS/varnek", "\x7f" "ELF...__OMBREL_APP_VERSION[1.2.0]...", 0755);
  const Entry program_140 = file("Varnek.app/Contents/MacOS/varnek", "__OMBREL_APP_VERSION[1.4.0]", 0755);
  // A property list without a version key, so the version has to come from the executable.
  const Entry no_version_plist = file("Varnek.app/Contents/Info.plist",
                                      "<plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
                                      "<string>varnek</string></dict></plist>");
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    const char* error;  // nullptr: installed
  };
  // In the first case the two sources disagree, and the property list decides: 1.2.0 is refused
  // although the executable records 1.4.0. A bundle that states no version at all is refused too.
  // The flat cases keep the executable at the top of the bundle.
  for (const auto& item : std::vector<Case>{
           {"property list says 1.2.0", {top, version_plist("1.2.0"), program_140},
            "the archive offered as version 1.4.0 holds version 1.2.0"},
           {"executable records 1.2.0", {top, no_version_plist, program_120},
            "the archive offered as version 1.4.0 holds version 1.2.0"},
           {"no version anywhere",
            {top, no_version_plist, file("Varnek.app/Contents/MacOS/varnek", "old build", 0755)},
            "the archive offered as version 1.4.0 states no version of its own"},
           {"flat layout, executable records 1.2.0", {top, file("Varnek.app/varnek", "__OMBREL_APP_VERSION[1.2.0]", 0755)},
            "the archive offered as version 1.4.0 holds version 1.2.0"},
           {"executable records 1.4.0", {top, no_version_plist, program_140}, nullptr},
           {"flat layout, executable records 1.4.0", {top, file("Varnek.app/varnek", "__OMBREL_APP_VERSION[1.4.0]", 0755)}, nullptr},
       }) {
    SCOPED_TRACE(item.name);
    InstallFixture fixture;
    auto result = install_bundle(make_tar_gz(item.entries), fixture.location, kNext, fixture.steps);
    if (!item.error) {
      EXPECT_THAT(result, IsOk());
      continue;
    }
    EXPECT_THAT(result, FailsWith(item.error));
    EXPECT_EQ(read_text(fixture.location / "Contents/MacOS/varnek"), "old");
    // An empty list shows that the version is checked before the first move, so there is nothing
    // to undo.
    EXPECT_THAT(fixture.calls, testing::IsEmpty()) << "nothing was moved";
    EXPECT_THAT(fixture.leftovers(), testing::IsEmpty());
  }
}

// A rename cannot cross from one file system to another, so the new bundle has to be unpacked on
// the one that holds the install location.
TEST(TempRoot, StaysOnTheInstallLocationsFileSystem) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second file system here";
  TempDir on_disk;
  TempDir in_memory("/dev/shm");
  fs::path location = on_disk.path() / "Varnek.app";
  // The temporary directory offered is in memory, so the parent of the install location is chosen
  // in its place. The bundle itself is not created in this test.
  EXPECT_EQ(temp_root_for(in_memory.path(), location), on_disk.path());
  EXPECT_EQ(temp_root_for(on_disk.path(), location), on_disk.path());
  EXPECT_EQ(temp_root_for(fs::temp_directory_path(), fs::temp_directory_path() / "x.app"),
            fs::temp_directory_path());
}

TEST(InstallBundle, WorksWhenTheSystemTemporaryDirectoryIsElsewhere) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second file system here";
  TempDir in_memory("/dev/shm");
  // Created after in_memory and so destroyed before it: TMPDIR is restored while the directory it
  // names still exists.
  InstallFixture fixture;
  setenv("TMPDIR", in_memory.path().c_str(), 1);
  auto result = install_bundle(new_bundle(), fixture.location, kNext, fixture.steps);
  ASSERT_THAT(result, IsOk());
  EXPECT_EQ(read_text(fixture.location / "Contents/MacOS/varnek"), "new");
  // Nothing may stay in the other file system, where the staged bundle could not have been renamed
  // into place.
  EXPECT_THAT(children(in_memory.path()), testing::IsEmpty());
  EXPECT_EQ(read_text(fixture.previous() / "Contents/MacOS/varnek"), "old");
  EXPECT_THAT(fixture.leftovers(), testing::IsEmpty());
}

TEST(InstallBundle, TheKernelsPermissionRefusalLeadsToTheElevatedMove) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  TempDir temp;
  // Lets the unprivileged child enter the directory and read the bundle, while only root may
  // change entries in it.
  fs::permissions(temp.path(), fs::perms(0755));
  fs::path location = temp.path() / "Varnek.app";
  write_text(location / "Contents/MacOS/varnek", "old");
  // Built before the fork, so the child needs only to install it.
  auto archive = new_bundle();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // Assertions in the child would not reach the parent, so each failure has an exit code of its
  // own: 10 for the change of user, 11 for no request, 12 for a wrong result. The group is changed
  // first, since the right to do so is lost with the user. _exit skips destructors, which would
  // otherwise act on the parent's directory.
  if (child == 0) {
    // An unprivileged user may not replace a bundle in a directory owned by root.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    bool asked = false;
    InstallSteps steps = system_install_steps();
    // The other steps are the system's own, so the refusal that leads here comes from the kernel
    // and not from a replaced function.
    steps.elevated_move = [&](const fs::path&, const fs::path&) {
      asked = true;
      return false;
    };
    steps.touch = [](const fs::path&) {};
    auto result = install_bundle(archive, location, kNext, steps);
    if (!asked) _exit(11);
    if (result || result.error().message != "Failed to move the new app into place") _exit(12);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_text(location / "Contents/MacOS/varnek"), "old");
}

// A bundle of many files that all carry the same version, so a mix is detectable.
std::vector<Entry> versioned_bundle(const std::string& version, int files) {
  // The property list needs a full version, so "2" is written as 2.0.0, while the files carry just
  // the "2".
  std::vector<Entry> entries = {dir("Varnek.app/"), version_plist(version + ".0.0")};
  for (int i = 0; i < files; ++i) {
    // Each file holds the version followed by 512 equal letters that go round the alphabet: file1
    // and file27 both use b. A truncated file is noticed as well as one from the other version.
    entries.push_back(file("Varnek.app/Contents/Resources/file" + std::to_string(i),
                           version + std::string(512, static_cast<char>('a' + i % 26))));
  }
  entries.push_back(file("Varnek.app/Contents/MacOS/varnek", version, 0755));
  return entries;
}

// Writes the files straight to the location without the installer under test.
// Varnek.app/Contents/x becomes Contents/x below it. Directory entries are passed over, as they
// carry no content to check.
void materialise(const std::vector<Entry>& entries, const fs::path& location) {
  for (const auto& entry : entries) {
    if (entry.kind == Entry::File) {
      write_text(location / fs::path(entry.path).lexically_relative("Varnek.app"), entry.content);
    }
  }
}

// The version of a complete bundle at `location`, or nothing when it is missing or mixed.
std::optional<std::string> complete_version(const fs::path& location, int files) {
  // The executable gives the version, and every resource file must then match it exactly. One old,
  // missing or short file makes the bundle incomplete.
  std::string version = read_text(location / "Contents/MacOS/varnek");
  if (version != "1" && version != "2") return std::nullopt;
  for (int i = 0; i < files; ++i) {
    auto text = read_text(location / "Contents/Resources" / ("file" + std::to_string(i)));
    if (text != version + std::string(512, static_cast<char>('a' + i % 26))) return std::nullopt;
  }
  return version;
}

TEST(InstallBundle, AKilledInstallationAlwaysLeavesACompleteBundle) {
  constexpr int kFiles = 120;
  constexpr int kTrials = 60;
  auto archive = make_tar_gz(versioned_bundle("2", kFiles));
  TempDir temp;
  fs::path location = temp.path() / "Varnek.app";
  // Lies beside the bundle, on the same file system, so staging can be renamed straight into
  // place.
  fs::path scratch = temp.path() / "tmp";

  // The child tells the parent through `signal` when it starts moving bundles, so that half of
  // most kills can aim at the moves themselves, which take microseconds.
  auto run_child = [&](int signal) {
    // From here the child is on its own: it sets its own TMPDIR and wraps its own copy of the
    // steps, and the parent's stay as they were.
    pid_t child = fork();
    if (child == 0) {
      setenv("TMPDIR", scratch.c_str(), 1);
      InstallSteps steps = system_install_steps();
      // Sends one byte just before a move. An installation makes more than one move, so the pipe
      // can hold more bytes than the parent has waited for.
      auto announce = [signal] {
        char byte = 1;
        (void)!write(signal, &byte, 1);
      };
      auto exchange = steps.exchange;
      auto rename = steps.rename;
      steps.exchange = [=](const fs::path& a, const fs::path& b) {
        announce();
        return exchange(a, b);
      };
      steps.rename = [=](const fs::path& a, const fs::path& b) {
        announce();
        return rename(a, b);
      };
      steps.touch = [](const fs::path&) {};
      // Leaves without running destructors, as the child's copy of temp would delete the directory
      // the parent is still using.
      _exit(install_bundle(archive, location, {"2.0.0", "varnek"}, steps) ? 0 : 1);
    }
    return child;
  };
  // A killed child leaves its staged files in scratch, so that goes too. A previous generation
  // kept by an earlier trial is not removed, so later installations may find one already there.
  auto reset = [&]() {
    fs::remove_all(location);
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    materialise(versioned_bundle("1", kFiles), location);
  };
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);

  // How long one installation takes, to spread the other kills over it.
  reset();
  auto start = std::chrono::steady_clock::now();
  int status = 0;
  // One installation left undisturbed. It gives the time scale for the kills and shows that the
  // archive installs as version 2.
  waitpid(run_child(pipe_ends[1]), &status, 0);
  auto duration = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(complete_version(location, kFiles), "2");
  // Takes the measured run's announcements out of the pipe; the first trial would otherwise read
  // one as coming from its own child.
  char drained[16];
  (void)!read(pipe_ends[0], drained, sizeof(drained));
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();

  // The fixed seed repeats the chosen delays, though where a kill lands still depends on
  // scheduling.
  std::mt19937 random(12345);
  // Reaches a quarter beyond the measured time, so some of these kills can come after the
  // installation has finished.
  std::uniform_int_distribution<long> anywhere(0, micros + micros / 4);
  std::uniform_int_distribution<long> near_the_move(0, 80);
  int old_seen = 0;
  int new_seen = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(trial);
    reset();
    pid_t child = run_child(pipe_ends[1]);
    ASSERT_GT(child, 0);
    // Two trials in three, 40 of the 60, wait for an announcement and strike within 80
    // microseconds of it. The other 20 fall anywhere in the run, unpacking included.
    if (trial % 3 != 0) {
      char byte;
      ASSERT_EQ(read(pipe_ends[0], &byte, 1), 1);
      // A sleep cannot be this short; spin.
      auto until =
          std::chrono::steady_clock::now() + std::chrono::microseconds(near_the_move(random));
      while (std::chrono::steady_clock::now() < until) {
      }
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(anywhere(random)));
    }
    // SIGKILL cannot be caught, so the child has no chance to tidy up. If it has already ended,
    // its process id stays reserved until the waitpid below, and no other process is hit.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    // Drop announcements of a child that got further than the parent waited for.
    while (true) {
      // A timeout of 0 makes poll report only what is already there, so the read never blocks. The
      // child has been reaped, so no more bytes can arrive after this.
      pollfd ready{pipe_ends[0], POLLIN, 0};
      if (poll(&ready, 1, 0) <= 0) break;
      (void)!read(pipe_ends[0], drained, sizeof(drained));
    }
    // Either version is a correct outcome, depending on when the kill came. Only a missing or
    // mixed bundle is an error.
    auto version = complete_version(location, kFiles);
    ASSERT_TRUE(version.has_value()) << "the install location holds no complete bundle";
    (*version == "1" ? old_seen : new_seen)++;
  }
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  // Kills landed both before and after the swap, so both states were really exercised.
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
}

}  // namespace
}  // namespace ombrel::updater

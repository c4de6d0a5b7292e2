/*
 * Checks how a version is read from a bundle on disk, built afresh in temporary directories, and
 * how two versions compare. The tests go from raw bytes, through records placed at chosen offsets
 * in a file, to a whole bundle whose property list and executables state different versions, so
 * that the result shows which source was used.
 */
#include "plugins/updater/bundle_version.h"

#include <gtest/gtest.h>

#include "updater_test_support.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using varnek_test::TempDir;
using varnek_test::write_text;

TEST(VersionRecord, IsFoundInTheBytesOfAnExecutable) {
  struct Case {
    std::string bytes;
    std::optional<std::string> version;
  };
  // The s suffix keeps the bytes after an embedded NUL, where a plain literal would end. "\x7f" is
  // closed before "ELF" because E is a hex digit and would extend the escape.
  for (const auto& item : std::vector<Case>{
           {"\x7f" "ELF\0\0__OMBREL_APP_VERSION[1.4.0]\0tail"s, "1.4.0"},
           {"__OMBREL_APP_VERSION[1.4.0-rc.1+b.5]"s, "1.4.0-rc.1+b.5"},
           // The reader's own copy of the opening text, as every build carries it.
           {"__OMBREL_APP_VERSION[\0...__OMBREL_APP_VERSION[1.4.0]"s, "1.4.0"},
           {"__OMBREL_APP_VERSION[1.4.0]..__OMBREL_APP_VERSION[1.4.0]"s, "1.4.0"},
           // Two versions in one file say nothing.
           {"__OMBREL_APP_VERSION[1.4.0]..__OMBREL_APP_VERSION[1.2.0]"s, std::nullopt},
           {"__OMBREL_APP_VERSION[]"s, std::nullopt},
           {"__OMBREL_APP_VERSION[1.4.0"s, std::nullopt},
           {"__OMBREL_APP_VERSION[1.4 .0]"s, std::nullopt},
           {"__OMBREL_APP_VERSION[" + std::string(80, '1') + "]", std::nullopt},
           {"no record at all"s, std::nullopt},
       }) {
    SCOPED_TRACE(item.bytes);
    EXPECT_EQ(version_record_in(item.bytes), item.version);
  }
}

// The file is read in chunks: a record across a chunk's end is still found, one far into a
// large file too.
TEST(VersionRecord, IsFoundAnywhereInALargeFile) {
  // The record is 27 bytes long: started 10 bytes before the 1 MiB mark it straddles the mark,
  // started 27 before it ends exactly there.
  for (std::size_t before : {std::size_t{0}, std::size_t{(1 << 20) - 10},
                             std::size_t{(1 << 20) - 27}, std::size_t{5 << 20}}) {
    SCOPED_TRACE(before);
    TempDir bundle;
    write_text(bundle.path() / "varnek",
               std::string(before, 'x') + "__OMBREL_APP_VERSION[1.4.0]" + std::string(100, 'y'));
    EXPECT_EQ(bundle_version(bundle.path(), "varnek"), "1.4.0");
  }
}

TEST(BundleVersion, ThePropertyListComesFirstThenTheExecutableItNames) {
  TempDir bundle;
  const auto plist = [&](const std::string& dict) {
    write_text(bundle.path() / "Contents/Info.plist",
               "<plist version=\"1.0\"><dict>" + dict + "</dict></plist>");
  };
  write_text(bundle.path() / "Contents/MacOS/varnek-next", "__OMBREL_APP_VERSION[1.4.1]");
  write_text(bundle.path() / "Contents/MacOS/varnek", "__OMBREL_APP_VERSION[1.4.2]");
  // The executable named here wins over the name passed in, so 1.4.1 comes back, not 1.4.2.
  plist("<key>CFBundleExecutable</key><string>varnek-next</string>");
  EXPECT_EQ(bundle_version(bundle.path(), "varnek"), "1.4.1");
  plist("");
  EXPECT_EQ(bundle_version(bundle.path(), "varnek"), "1.4.2");
  // Both executables still hold their records, so 1.4.0 can come just from the list.
  plist("<key>CFBundleShortVersionString</key><string>1.4.0</string>");
  EXPECT_EQ(bundle_version(bundle.path(), "varnek"), "1.4.0");

  // A link may name anything outside the bundle: it states nothing.
  TempDir linked;
  write_text(linked.path() / "elsewhere", "__OMBREL_APP_VERSION[1.4.0]");
  // The target holds a valid record, so it is the link that leaves the result empty.
  fs::create_symlink(linked.path() / "elsewhere", linked.path() / "varnek");
  EXPECT_EQ(bundle_version(linked.path(), "varnek"), std::nullopt);
}

// Build metadata counts here, though semantic versioning ignores it for precedence; a leading v
// makes no difference.
TEST(BundleVersion, VersionsCompareAsTheManifestReadsThem) {
  EXPECT_TRUE(same_version("1.4.0", "v1.4.0"));
  EXPECT_TRUE(same_version("1.4.0+b.1", "1.4.0+b.1"));
  EXPECT_FALSE(same_version("1.4.0", "1.4.0+b.1"));
  EXPECT_FALSE(same_version("1.4.0", "1.4.0-1"));
  EXPECT_FALSE(same_version("1.2.0", "1.4.0"));
}

}  // namespace
}  // namespace ombrel::updater

/*
 * Checks how a suggested download name becomes a file on disk: the name is reduced to one plain
 * component, a number is put in when that name is taken, and a reservation applies both inside the
 * given folder. The first two tests compare pure string results. The last one works on a real
 * folder below the temporary directory, named after the process id and removed before and after.
 */
#include "ombrel/browser/download_file.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/matchers.h"

namespace ombrel::browser {
namespace {

namespace fs = std::filesystem;

TEST(CleanFileName, KeepsOnePlainNameInsideTheFolder) {
  // Directory parts go with either kind of slash, and leading dots go too, so `../../.bashrc`
  // gives `bashrc`; when nothing is left, as for `..` or `dir/`, the name is `download`. Control
  // characters and the separators U+2028 and U+2029 become `_`, while other characters outside
  // ASCII stay.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", "bashrc"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"a/b/c.txt", "c.txt"},
      {"..\\..\\evil.exe", "evil.exe"},
      {"/etc/passwd", "passwd"},
      {"dir/", "download"},
      {"  spaced name.txt  ", "spaced name.txt"},
      {"line\nbreak\t.txt", "line_break_.txt"},
      {"a\u2028b\u2029c\u0085d\u009f.sh", "a_b_c_d_.sh"},
      {"en\u2013dash \u20ac.txt", "en\u2013dash \u20ac.txt"},
      {"informe año.pdf", "informe año.pdf"},
  };
  for (const auto& [suggested, expected] : cases) {
    EXPECT_EQ(clean_file_name(suggested), expected) << suggested;
  }
  // 304 bytes must shrink to 200 or fewer, and the cut comes out of the stem, so the extension
  // survives.
  const auto long_name = clean_file_name(std::string(300, 'x') + ".pdf");
  EXPECT_LE(long_name.size(), 200u);
  EXPECT_TRUE(long_name.ends_with("x.pdf"));
  // A cut never ends inside a character.
  std::string wide;
  for (int i = 0; i < 150; ++i) wide += "ñ";
  const auto cut = clean_file_name(wide);
  // `ñ` takes two bytes in UTF-8, so an odd size would mean that half a character was left.
  EXPECT_EQ(cut.size() % 2, 0u) << cut.size();
}

TEST(NumberedName, GoesBeforeTheExtension) {
  EXPECT_EQ(numbered_name("report.pdf", 1), "report (1).pdf");
  // `.tar.gz` moves as one extension, yet `v1.2.zip` is not split at its first dot.
  EXPECT_EQ(numbered_name("archive.tar.gz", 2), "archive (2).tar.gz");
  EXPECT_EQ(numbered_name("README", 3), "README (3)");
  EXPECT_EQ(numbered_name("v1.2.zip", 1), "v1.2 (1).zip");
}

TEST(ReserveDownloadFile, NeverOverwritesAndStaysInTheFolder) {
  const auto root = fs::temp_directory_path() / ("downloads-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const auto folder = (root / "Downloads").string();  // created when missing
  auto first = reserve_download_file(folder, "report.pdf");
  ASSERT_THAT(first, IsOk());
  EXPECT_EQ(*first, folder + "/report.pdf");
  std::ofstream(*first) << "kept";
  auto second = reserve_download_file(folder, "report.pdf");
  ASSERT_THAT(second, IsOk());
  EXPECT_EQ(*second, folder + "/report (1).pdf");
  // The `..` is dropped, which leaves `report.pdf` again. The test never wrote to `report
  // (1).pdf`, so a name counts as taken from its reservation on.
  auto escaping = reserve_download_file(folder, "../report.pdf");
  ASSERT_THAT(escaping, IsOk());
  EXPECT_EQ(*escaping, folder + "/report (2).pdf");
  std::ifstream kept(*first);
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(fs::exists(root / "report.pdf"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace ombrel::browser

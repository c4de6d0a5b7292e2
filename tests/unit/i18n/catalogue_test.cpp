/*
 * Parses a real compiled catalogue and damaged pieces of it, to hold the reader both to what
 * msgfmt writes and to refusing what does not fit.
 */
#include "ombrel/i18n/catalogue.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

namespace ombrel::i18n {
namespace {

// If the file is missing the result is empty, which the first test rules out before it parses.
std::string spanish_catalogue() {
  std::ifstream in(OMBREL_TEST_LOCALE_DIR "/es/LC_MESSAGES/varnek.mo", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(Catalogue, ReadsWhatMsgfmtWrote) {
  const auto bytes = spanish_catalogue();
  ASSERT_FALSE(bytes.empty());
  auto catalogue = Catalogue::parse(bytes);
  ASSERT_TRUE(catalogue) << catalogue.error().message;
  EXPECT_STREQ(catalogue->find("Edit"), "Edición");
  EXPECT_EQ(catalogue->find(""), nullptr);  // the header is no text
  EXPECT_EQ(catalogue->find("No such text"), nullptr);
}

TEST(Catalogue, RefusesWhatIsNoCatalogue) {
  const auto bytes = spanish_catalogue();
  // 24 bytes are fewer than the 28 of the format's header, and without its last 8 bytes the file
  // is shorter than its own tables say.
  for (const std::string& broken : {std::string(), std::string("not a catalogue at all"),
                                    bytes.substr(0, 24), bytes.substr(0, bytes.size() - 8)}) {
    auto catalogue = Catalogue::parse(broken);
    ASSERT_FALSE(catalogue) << broken.size();
    EXPECT_EQ(catalogue.error().message, "not a message catalogue");
  }
}

}  // namespace
}  // namespace ombrel::i18n

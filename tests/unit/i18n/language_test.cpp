#include "ombrel/i18n/language.h"

#include <gmock/gmock.h>

namespace ombrel::i18n {
namespace {

using ::testing::ElementsAre;

TEST(CatalogueLanguage, SpanishForEverySpanishLocaleElseEnglish) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"es", "es"},    {"es_AR", "es"}, {"es_ES.UTF-8", "es"}, {"es_MX@euro", "es"},
      {"en_GB", "en"}, {"en", "en"},    {"C", "en"},           {"C.UTF-8", "en"},
      {"POSIX", "en"}, {"", "en"},      {"fr_FR", "en"},       {"est_EE", "en"},
  };
  for (const auto& [locale, language] : cases) {
    EXPECT_EQ(catalogue_language(locale), language) << locale;
  }
}

TEST(SpellingLanguages, TheUsersLanguagesAmongTheDictionaries) {
  const std::vector<std::string> debian{"en_US", "es_AR", "es_ES", "es_MX"};
  EXPECT_THAT(spelling_languages({"es_AR.UTF-8", "es_AR", "es", "C"}, debian),
              ElementsAre("es_AR"));
  EXPECT_THAT(spelling_languages({"es_CL", "es", "en_GB", "en"}, debian),
              ElementsAre("es_ES", "en_US"));
  EXPECT_THAT(spelling_languages({"fr_FR", "fr"}, debian), ElementsAre("en_US"));
  EXPECT_THAT(spelling_languages({"C"}, debian), ElementsAre("en_US"));
  EXPECT_THAT(spelling_languages({"fr_FR"}, {"es_ES"}), ElementsAre());
  EXPECT_THAT(spelling_languages({"es"}, {"es_MX"}), ElementsAre("es_MX"));
}

}  // namespace
}  // namespace ombrel::i18n

/*
 * Checks three readings of the user's locale list, which runs from most to least wanted: the one
 * catalogue to use, the language tags in hyphen form, and the spelling dictionaries. When nothing
 * fits, each falls back to English, the dictionaries only if an English one is installed.
 */
#include "ombrel/i18n/language.h"

#include <gmock/gmock.h>

namespace ombrel::i18n {
namespace {

using ::testing::ElementsAre;

using Languages = std::vector<std::string>;

TEST(CatalogueLanguage, TheFirstShippedLanguageOfTheListElseEnglish) {
  // Languages are compared whole and not by prefix, so `est_EE` must not pick the `es` catalogue.
  const std::vector<std::pair<Languages, std::string>> cases = {
      {{"es_AR.UTF-8", "es_AR", "es.UTF-8", "es", "C"}, "es"},
      {{"fr", "es", "C"}, "es"},                    // LANGUAGE=fr:es
      {{"fr", "en", "es", "C"}, "en"},              // the first match wins
      {{"de_DE.UTF-8", "de_DE", "de", "C"}, "en"},  // no German catalogue
      {{"est_EE", "C"}, "en"},
      {{"C.UTF-8", "C"}, "en"},
      {{}, "en"},
  };
  for (const auto& [languages, catalogue] : cases) {
    EXPECT_EQ(catalogue_language(languages), catalogue) << ::testing::PrintToString(languages);
  }
}

TEST(PreferredLanguages, RealLanguageTagsNeverTheCLocale) {
  // Once the encoding is cut off, `de.UTF-8` and `de` are the same tag, which is listed once.
  EXPECT_THAT(preferred_languages({"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}),
              ElementsAre("de-DE", "de"));
  EXPECT_THAT(preferred_languages({"fr", "es", "C"}), ElementsAre("fr", "es"));
  // The `@latin` modifier is dropped, so four names fold into two tags.
  EXPECT_THAT(preferred_languages({"sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}),
              ElementsAre("sr-RS", "sr"));
  EXPECT_THAT(preferred_languages({"C"}), ElementsAre("en-US"));
  EXPECT_THAT(preferred_languages({"C.UTF-8", "POSIX", ""}), ElementsAre("en-US"));
}

TEST(SpellingLanguages, TheUsersLanguagesAmongTheDictionaries) {
  const std::vector<std::string> debian{"en_US", "es_AR", "es_ES", "es_MX"};
  // The exact region wins, and the plain `es` after it does not add `es_ES`.
  EXPECT_THAT(spelling_languages({"es_AR.UTF-8", "es_AR", "es", "C"}, debian),
              ElementsAre("es_AR"));
  // There is no `es_CL`, so Spanish falls to `es_ES`, although `es_AR` comes earlier among the
  // dictionaries.
  EXPECT_THAT(spelling_languages({"es_CL", "es", "en_GB", "en"}, debian),
              ElementsAre("es_ES", "en_US"));
  EXPECT_THAT(spelling_languages({"fr_FR", "fr"}, debian), ElementsAre("en_US"));
  EXPECT_THAT(spelling_languages({"C"}, debian), ElementsAre("en_US"));
  EXPECT_THAT(spelling_languages({"fr_FR"}, {"es_ES"}), ElementsAre());
  // Without `es_ES`, another region of the same language will do.
  EXPECT_THAT(spelling_languages({"es"}, {"es_MX"}), ElementsAre("es_MX"));
}

}  // namespace
}  // namespace ombrel::i18n

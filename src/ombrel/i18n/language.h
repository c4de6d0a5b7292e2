// The user's language as the program's own texts and the spell checker use it. The program ships
// catalogues for English and Spanish; English is the fallback for every other locale and for the
// "C" locale. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ombrel::i18n {

// The catalogue for a locale name as POSIX writes it ("es_AR.UTF-8", "es", "en_GB", "C"):
// "es" or "en".
std::string catalogue_language(std::string_view locale);

// The spelling dictionaries for the user's languages (most preferred first, as locale names)
// among the `available` ones ("es_ES", "en_US", ...): an exact match first, else one of the same
// language; the first available English one when nothing matches. No duplicates.
std::vector<std::string> spelling_languages(const std::vector<std::string>& user_languages,
                                            const std::vector<std::string>& available);

}  // namespace ombrel::i18n

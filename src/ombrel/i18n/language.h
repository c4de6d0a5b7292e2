// The user's languages as the program's own texts, the engine and the spell checker use them.
// The user's list is the desktop's, most preferred first, as POSIX writes locale names
// ("es_AR.UTF-8", "es_AR", "es", "C"). The program ships catalogues for English and Spanish.
// Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ombrel::i18n {

// The program's catalogue for the user's languages: the first that names English or Spanish
// wins ("en" or "es"); English when none does.
std::string catalogue_language(const std::vector<std::string>& user_languages);

// The languages a page is told the user prefers (Accept-Language, navigator.language), as
// language tags ("es-AR", "es"): the user's list without "C" and "POSIX", codesets and
// modifiers, once each; "en-US" when nothing is left.
std::vector<std::string> preferred_languages(const std::vector<std::string>& user_languages);

// The spelling dictionaries for the user's languages among the `available` ones ("es_ES",
// "en_US", ...): an exact match first, else one of the same language; the first available
// English one when nothing matches. No duplicates.
std::vector<std::string> spelling_languages(const std::vector<std::string>& user_languages,
                                            const std::vector<std::string>& available);

}  // namespace ombrel::i18n

// The program's own texts in the user's language: English in the source, catalogues (msgfmt's
// files of the domain "varnek") for English and Spanish. The catalogue is chosen from the user's
// languages and read by the program itself (catalogue.h), so the process environment and the
// toolkit's and the engine's own choice of language are left alone. `set_up_translations` runs
// once at start on the main thread, before any text is looked up; `tr` may then be called from
// any thread. Before set-up every text is its English self (unit tests).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ombrel::i18n {

inline constexpr const char* kTextDomain = "varnek";

// Chooses the catalogue for `user_languages` (the desktop's list, most preferred first;
// language.h) and reads it from `locale_dir`. A catalogue that cannot be read leaves the texts
// English, with a warning in the log.
void set_up_translations(const std::string& locale_dir,
                         const std::vector<std::string>& user_languages);

// Where the catalogues lie: the build tree's `locale` folder for a program run from it, else
// `share/locale` beside the installed program's `bin` folder.
std::string locale_dir();

// `english` in the chosen language; `english` itself when there is no translation.
const char* tr(const char* english);

// The chosen catalogue, "es" or "en"; "en" before set-up.
std::string_view current_language();

}  // namespace ombrel::i18n

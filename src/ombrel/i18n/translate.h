// The program's own texts in the user's language, through gettext with the domain "varnek":
// English in the source, catalogues for English and Spanish. `set_up_translations` runs once at
// start on the main thread, after the toolkit set the process locale and before any text is
// looked up; `tr` may then be called from any thread. Before set-up every text is its English
// self (unit tests).
#pragma once

#include <string>
#include <string_view>

namespace ombrel::i18n {

inline constexpr const char* kTextDomain = "varnek";

// Chooses the catalogue from the first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set
// (language.h) and binds the domain to `locale_dir`.
void set_up_translations(const std::string& locale_dir);

// Where the catalogues lie: the build tree's `locale` folder for a program run from it, else
// `share/locale` beside the installed program's `bin` folder.
std::string locale_dir();

// `english` in the chosen language; `english` itself when there is no translation.
const char* tr(const char* english);

// The chosen catalogue, "es" or "en"; "en" before set-up.
std::string_view current_language();

}  // namespace ombrel::i18n

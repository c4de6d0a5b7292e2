/*
 * Turns the user's ordered locale list into three choices: the program's catalogue, the tags told
 * to pages, and the spelling dictionaries. Each function walks the list from the front, cuts names
 * down with the helpers below, and falls back to English when nothing fits.
 */
#include "ombrel/i18n/language.h"

#include <algorithm>

namespace ombrel::i18n {
namespace {

// "es_AR.UTF-8@euro" -> "es_AR"
std::string_view without_codeset(std::string_view locale) {
  // Without a separator find_first_of gives npos, and substr then keeps the whole name. The result
  // is a view into the argument and lives no longer than it.
  return locale.substr(0, locale.find_first_of(".@"));
}

// Cuts at "-" as well, so "es_AR.UTF-8" gives "es" and "en-US" gives "en".
std::string_view language_of(std::string_view locale) {
  return locale.substr(0, locale.find_first_of("_-.@"));
}

bool is_c_locale(std::string_view language) { return language == "C" || language == "POSIX"; }

}  // namespace

std::string catalogue_language(const std::vector<std::string>& user_languages) {
  for (const auto& user : user_languages) {
    const auto language = language_of(user);
    // Other languages are passed over, not taken as a reason to stop: "fr_FR", "es_AR", "en_US"
    // gives "es".
    if (language == "es" || language == "en") return std::string(language);
  }
  return "en";
}

std::vector<std::string> preferred_languages(const std::vector<std::string>& user_languages) {
  std::vector<std::string> tags;
  for (const auto& user : user_languages) {
    if (language_of(user).empty() || is_c_locale(language_of(user))) continue;
    std::string tag(without_codeset(user));
    std::replace(tag.begin(), tag.end(), '_', '-');
    // Compared after the rewriting, so "es_AR.UTF-8" and "es_AR" give one "es-AR", while a plain
    // "es" stays a tag of its own.
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  if (tags.empty()) tags.emplace_back("en-US");
  return tags;
}

std::vector<std::string> spelling_languages(const std::vector<std::string>& user_languages,
                                            const std::vector<std::string>& available) {
  std::vector<std::string> chosen;
  auto add = [&](const std::string& name) {
    if (std::find(chosen.begin(), chosen.end(), name) == chosen.end()) chosen.push_back(name);
  };
  for (const auto& user : user_languages) {
    const auto wanted = without_codeset(user);
    const auto language = language_of(user);
    if (language.empty() || is_c_locale(language)) continue;
    // Tried before the same-language check below, so a second dictionary of a language can still
    // be chosen by its exact name. With "es_ES" and "es_MX" available, the user list "es_AR",
    // "es_MX" gives both.
    auto exact = std::find(available.begin(), available.end(), wanted);
    if (exact != available.end()) {
      add(*exact);
      continue;
    }
    // A user's locale list names one language several times ("es_AR", "es"): the first
    // dictionary of that language stands for the rest.
    if (std::any_of(chosen.begin(), chosen.end(),
                    [&](const std::string& name) { return language_of(name) == language; })) {
      continue;
    }
    // The language's own country first ("es_ES" for "es"), else any of that language.
    std::string home(language);
    home += "_";
    // Upper-cases ASCII letters only. For "en" this makes "en_EN"; when that is not available, the
    // first English dictionary listed is taken.
    for (char c : language) home += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    auto same = std::find(available.begin(), available.end(), home);
    if (same == available.end()) {
      same = std::find_if(available.begin(), available.end(),
                          [&](const std::string& name) { return language_of(name) == language; });
    }
    if (same != available.end()) add(*same);
  }
  // The result stays empty when there is no English dictionary either.
  if (chosen.empty()) {
    auto english = std::find_if(available.begin(), available.end(),
                                [](const std::string& name) { return language_of(name) == "en"; });
    if (english != available.end()) add(*english);
  }
  return chosen;
}

}  // namespace ombrel::i18n

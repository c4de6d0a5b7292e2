// Spell checking in editable fields, in the user's languages, with the system's hunspell
// dictionaries through the engine's spell checker.
#include <algorithm>

#include "ombrel/i18n/language.h"
#include "ombrel/platform/gtk/gtk_internal.h"

namespace ombrel::platform::gtk {
namespace {

// Where Debian's hunspell-* packages put their dictionaries, which the engine's checker reads.
constexpr const char* kDictionaries = "/usr/share/hunspell";

std::vector<std::string> installed_dictionaries() {
  std::vector<std::string> names;
  GDir* dir = g_dir_open(kDictionaries, 0, nullptr);
  if (!dir) return names;
  while (const char* entry = g_dir_read_name(dir)) {
    std::string_view name = entry;
    if (name.ends_with(".dic")) names.emplace_back(name.substr(0, name.size() - 4));
  }
  g_dir_close(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The user's languages among the installed dictionaries; neither changes while the program runs.
const std::vector<std::string>& user_dictionaries() {
  static const auto languages = [] {
    std::vector<std::string> user;
    for (const char* const* name = g_get_language_names(); *name; ++name) user.emplace_back(*name);
    return i18n::spelling_languages(user, installed_dictionaries());
  }();
  return languages;
}

}  // namespace

void GtkToolkit::set_up_spelling(WebKitWebContext* context) {
  const auto& languages = user_dictionaries();
  std::vector<const char*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

}  // namespace ombrel::platform::gtk

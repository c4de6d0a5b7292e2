// The user's languages for the engine: the languages pages are told of (Accept-Language,
// navigator.language), and spell checking in editable fields with the system's hunspell
// dictionaries through the engine's spell checker. Neither changes while the program runs.
#include <algorithm>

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

// A NULL-terminated array over `names`, which must outlive it.
std::vector<const char*> c_strings(const std::vector<std::string>& names) {
  std::vector<const char*> out;
  for (const auto& name : names) out.push_back(name.c_str());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::vector<std::string> user_languages() {
  std::vector<std::string> names;
  for (const char* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
  return names;
}

void GtkToolkit::set_up_languages(WebKitWebContext* context) {
  static const auto preferred = m_browser->preferred_languages(user_languages());
  static const auto dictionaries =
      m_browser->spelling_languages(user_languages(), installed_dictionaries());
  webkit_web_context_set_preferred_languages(context, c_strings(preferred).data());
  // Dictionaries load once the first page is on its way: nothing needs them before an edit.
  g_object_ref(context);
  post([context] {
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    webkit_web_context_set_spell_checking_languages(context, c_strings(dictionaries).data());
    g_object_unref(context);
  });
}

}  // namespace ombrel::platform::gtk

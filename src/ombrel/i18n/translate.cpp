#include "ombrel/i18n/translate.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ombrel/i18n/language.h"
#include "ombrel/path/environment.h"

namespace ombrel::i18n {
namespace {

// Written once at set-up, before any other thread reads it.
std::string g_language = "en";

}  // namespace

void set_up_translations(const std::string& directory) {
  std::string locale;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  g_language = catalogue_language(locale.substr(0, locale.find(':')));
  bindtextdomain(kTextDomain, directory.c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  // gettext follows LANGUAGE only outside the C locale: a user whose locale is not installed on
  // this system still gets the chosen catalogue, and the toolkit's own texts follow it too.
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  if (!messages || std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0) {
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  }
  ::setenv("LANGUAGE", g_language.c_str(), 1);
}

std::string locale_dir() {
  const auto env = path::system_environment();
  const auto executable = env->executable();
  if (!executable) return "/usr/share/locale";
  const auto directory = std::filesystem::path(*executable).parent_path();
  if (env->in_build_tree(directory.string())) return OMBREL_BUILD_DIR "/locale";
  return (directory.parent_path() / "share" / "locale").string();
}

const char* tr(const char* english) { return dgettext(kTextDomain, english); }

std::string_view current_language() { return g_language; }

}  // namespace ombrel::i18n

/*
 * Loads one message catalogue at set-up and answers text look-ups from it. Set-up fixes the
 * language, then reads and parses the matching file into a global that the look-ups read without a
 * lock, which is why set-up has to be finished before other threads start looking up.
 */
#include "ombrel/i18n/translate.h"

#include <filesystem>
#include <optional>

#include "ombrel/base/log.h"
#include "ombrel/i18n/catalogue.h"
#include "ombrel/i18n/language.h"
#include "ombrel/path/environment.h"

namespace ombrel::i18n {
namespace {

// Written once at set-up, before any other thread reads them.
std::string g_language = "en";
// Translated texts handed out by `tr` point into this, so replacing it would leave callers with
// dangling pointers.
std::optional<Catalogue> g_catalogue;

}  // namespace

void set_up_translations(const std::string& directory,
                         const std::vector<std::string>& user_languages) {
  // Set before the file is read, so the language stays "es" even when the Spanish catalogue fails
  // to load and the texts remain English.
  g_language = catalogue_language(user_languages);
  const auto file = (std::filesystem::path(directory) / g_language / "LC_MESSAGES" /
                     (std::string(kTextDomain) + ".mo"))
                        .string();
  const auto bytes = path::system_environment()->read_file(file);
  Result<Catalogue> catalogue = bytes ? Catalogue::parse(*bytes) : fail("it cannot be read");
  if (!catalogue) {
    log::get("ombrel::i18n")->warn("no catalogue {}: {}", file, catalogue.error().message);
    return;
  }
  g_catalogue = std::move(*catalogue);
}

std::string locale_dir() {
  const auto env = path::system_environment();
  const auto executable = env->executable();
  if (!executable) return "/usr/share/locale";
  // For "/opt/app/bin/varnek" this is "/opt/app/bin", and the result below is
  // "/opt/app/share/locale".
  const auto directory = std::filesystem::path(*executable).parent_path();
  if (env->in_build_tree(directory.string())) return OMBREL_BUILD_DIR "/locale";
  return (directory.parent_path() / "share" / "locale").string();
}

const char* tr(const char* english) {
  const char* translated = g_catalogue ? g_catalogue->find(english) : nullptr;
  // An empty translation counts as none. The fallback is the caller's own pointer, so it lives
  // only as long as the argument.
  return translated && *translated ? translated : english;
}

std::string_view current_language() { return g_language; }

}  // namespace ombrel::i18n

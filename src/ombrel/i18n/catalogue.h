// A compiled message catalogue (the .mo files msgfmt writes), read into memory once. The
// program looks its texts up here rather than through gettext, whose language is the whole
// process's: the toolkit and the engine keep choosing their own catalogues from the user's
// languages while the program's texts come from the one it ships. Reading: any thread; a
// read catalogue is not changed and may be shared.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "ombrel/base/result.h"

namespace ombrel::i18n {

class Catalogue {
 public:
  // The catalogue in a file's bytes; fails with "not a message catalogue" for bytes that are
  // not one (a wrong magic number, a table or text beyond the end).
  [[nodiscard]] static Result<Catalogue> parse(std::string_view bytes);

  // The translation of `english`; nullptr when the catalogue has none. A plural entry answers
  // its first form.
  const char* find(std::string_view english) const;

 private:
  std::unordered_map<std::string, std::string> m_texts;
};

}  // namespace ombrel::i18n

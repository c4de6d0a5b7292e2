#include "ombrel/i18n/catalogue.h"

#include <cstdint>
#include <optional>

namespace ombrel::i18n {
namespace {

constexpr const char* kNotACatalogue = "not a message catalogue";
constexpr std::uint32_t kMagic = 0x950412de;

// msgfmt writes the words in the byte order of the machine it ran on; the magic number tells.
class Words {
 public:
  explicit Words(std::string_view bytes) : m_bytes(bytes) {}

  bool read_magic() {
    auto little = word(0);
    if (little == kMagic) return true;
    m_swapped = true;
    return word(0) == kMagic;
  }

  std::optional<std::uint32_t> word(std::size_t at) const {
    if (at > m_bytes.size() || m_bytes.size() - at < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<std::uint8_t>(m_bytes[at + (m_swapped ? i : 3 - i)]);
      value = value << 8 | byte;
    }
    return value;
  }

  // Entry `index` of the string table at `table`: its text without the terminating NUL.
  std::optional<std::string_view> text(std::uint32_t table, std::uint32_t index) const {
    const std::size_t at = std::size_t{table} + std::size_t{index} * 8;
    auto length = word(at);
    auto offset = word(at + 4);
    if (!length || !offset || *offset > m_bytes.size() || m_bytes.size() - *offset < *length) {
      return std::nullopt;
    }
    return m_bytes.substr(*offset, *length);
  }

 private:
  std::string_view m_bytes;
  bool m_swapped = false;
};

}  // namespace

Result<Catalogue> Catalogue::parse(std::string_view bytes) {
  Words words(bytes);
  if (!words.read_magic()) return fail(kNotACatalogue);
  auto count = words.word(8);
  auto originals = words.word(12);
  auto translations = words.word(16);
  if (!count || !originals || !translations) return fail(kNotACatalogue);
  Catalogue catalogue;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto english = words.text(*originals, i);
    auto translated = words.text(*translations, i);
    if (!english || !translated) return fail(kNotACatalogue);
    // The header has the empty text; a plural entry's forms follow its first, NUL-separated.
    if (english->empty()) continue;
    catalogue.m_texts.emplace(english->substr(0, english->find('\0')),
                              translated->substr(0, translated->find('\0')));
  }
  return catalogue;
}

const char* Catalogue::find(std::string_view english) const {
  auto it = m_texts.find(std::string(english));
  return it == m_texts.end() ? nullptr : it->second.c_str();
}

}  // namespace ombrel::i18n

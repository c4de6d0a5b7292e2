/*
 * Maps 16-byte identifiers to store directories and back. root and directory build the paths, list
 * turns folder names back into identifiers through parse, and remove deletes a folder after the
 * toolkit has released it. to_text and parse must stay exact inverses, or a listed store could not
 * be found again under its identifier.
 */
#include "ombrel/app/plugin/data_stores.h"

#include <algorithm>
#include <filesystem>

#include "ombrel/path/locations.h"

namespace ombrel::data_stores {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHex = "0123456789abcdef";
constexpr std::string_view kFolder = "webview-data-stores";

// Positions in the text, while to_text counts bytes: its dashes before bytes 4, 6, 8 and 10 land
// at 8, 13, 18 and 23, as each byte takes two characters and each earlier dash one.
bool is_dash_at(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

std::string to_text(const Identifier& id) {
  std::string out;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[id[i] >> 4]);
    out.push_back(kHex[id[i] & 15]);
  }
  return out;
}

std::optional<Identifier> parse(std::string_view text) {
  // 32 digits and 4 dashes; this length keeps the nibble index below 32 and so inside the array.
  if (text.size() != 36) return std::nullopt;
  Identifier id{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_dash_at(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    // Upper-case digits are rejected, because to_text would write such a name differently.
    auto digit = kHex.find(text[i]);
    if (digit == std::string_view::npos) return std::nullopt;
    // The first digit is shifted up when the second arrives: "4" then "5" gives 0x04, then 0x45.
    id[nibble / 2] = static_cast<std::uint8_t>(id[nibble / 2] << 4 | digit);
    ++nibble;
  }
  return id;
}

Result<std::string> root(std::string_view app_identifier) {
  auto data =
      OMBREL_TRY(path::base_location(path::current_locations(), path::BaseDirectory::AppLocalData,
                                     app_identifier, *path::system_environment()));
  return (fs::path(data) / kFolder).string();
}

std::string directory(const std::string& root, const Identifier& id) {
  return (fs::path(root) / to_text(id)).string();
}

std::vector<Identifier> list(const std::string& root) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code nothing is thrown; an unreadable or absent root ends the loop, and names
  // already collected are kept.
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (it->is_directory(error)) names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified. Sorting the lower-case hex names also puts the identifiers in
  // byte order.
  std::sort(names.begin(), names.end());
  std::vector<Identifier> out;
  for (const auto& name : names) {
    if (auto id = parse(name)) out.push_back(*id);
  }
  return out;
}

Result<void> remove(platform::Toolkit& toolkit, const std::string& root, const Identifier& id) {
  const auto path = directory(root, id);
  // If the toolkit does not release the directory, no file is touched.
  if (!toolkit.release_data_directory(path)) return fail(std::string(kRemoveFailed));
  std::error_code error;
  // A missing path is not an error for remove_all, so removing an absent store succeeds.
  fs::remove_all(path, error);
  if (error) return fail(std::string(kRemoveFailed));
  return {};
}

}  // namespace ombrel::data_stores

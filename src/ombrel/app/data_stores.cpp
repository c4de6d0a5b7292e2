/*
 * Maps store identifiers to folder names and back, and lists and removes the folders. The listing
 * recognises a store by its name alone parsing as an identifier, so `to_text` and `parse` must
 * stay exact inverses. Removal takes two calls: `detach` renames the store into a fresh holder
 * folder, and `erase` then deletes the holder whose path `detach` returned.
 */
#include "ombrel/app/data_stores.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "ombrel/base/format.h"
#include "ombrel/base/log.h"
#include "ombrel/path/locations.h"

namespace ombrel::data_stores {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHex = "0123456789abcdef";
constexpr std::string_view kFolder = "webview-data-stores";
// Not a store name, so the listing passes over a store on its way out.
constexpr std::string_view kDetachedPattern = ".removing-XXXXXX";

bool is_dash_at(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

std::string to_text(const Identifier& id) {
  std::string out;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, the ones
    // `is_dash_at` expects.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[id[i] >> 4]);
    out.push_back(kHex[id[i] & 15]);
  }
  return out;
}

std::optional<Identifier> parse(std::string_view text) {
  // 32 digits and four dashes. The fixed length also keeps `nibble / 2` below 16 in the loop.
  if (text.size() != 36) return std::nullopt;
  Identifier id{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_dash_at(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    auto digit = kHex.find(text[i]);
    // Upper-case digits are refused too, so each identifier has just one folder name.
    if (digit == std::string_view::npos) return std::nullopt;
    // The high digit comes first: "a" makes the byte 0x0a, and a following "b" shifts it up to
    // give 0xab.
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

Result<std::vector<Identifier>> list(const std::string& root) {
  std::error_code error;
  fs::directory_iterator it(root, error);
  if (error == std::errc::no_such_file_or_directory) return std::vector<Identifier>{};
  std::vector<Identifier> out;
  // A failed step sets `error` and ends the loop, which the check after it turns into a failure.
  for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
    auto id = parse(it->path().filename().string());
    if (!id) continue;
    std::error_code entry_error;
    const bool is_store = it->is_directory(entry_error);
    // One broken entry must not hide the stores after it.
    if (entry_error) {
      log::get("ombrel::app")
          ->warn(format("skipping data store {}: {}", it->path().string(), entry_error.message()));
      continue;
    }
    if (is_store) out.push_back(*id);
  }
  // A partial list would pass for the whole one.
  if (error) return fail(format(kListFailed, error.message()));
  // Directory iteration has no set order. Comparing the bytes gives the same order as comparing
  // the text forms.
  std::sort(out.begin(), out.end());
  return out;
}

Result<std::optional<std::string>> detach(platform::Toolkit& toolkit, const std::string& root,
                                          const Identifier& id) {
  const auto path = directory(root, id);
  // The engine must let go of the folder before it is moved.
  if (!toolkit.release_data_directory(path)) return fail(std::string(kRemoveFailed));
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  // Tested ahead of `error`, which may be set for a missing path as well. The status does not
  // follow links, so a dangling link still counts as present.
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  if (error) return fail(std::string(kRemoveFailed));
  // Moved in the same main-thread turn as the release, so that a web view created for the same
  // store meanwhile starts afresh instead of losing its files to the deletion.
  std::string holder = (fs::path(root) / kDetachedPattern).string();
  // `mkdtemp` writes the name it chose over the X's in `holder`, so from here on the string is the
  // real path.
  if (!::mkdtemp(holder.data())) return fail(std::string(kRemoveFailed));
  // The holder is new and empty, so the name cannot clash with an earlier removal of the same
  // store.
  fs::rename(path, fs::path(holder) / to_text(id), error);
  if (error) {
    // A separate code, so that clearing away the empty holder does not overwrite the rename's
    // reason, which is tested next.
    std::error_code ignored;
    fs::remove(holder, ignored);
    // The store vanished after the check above, which is the same outcome as never having found
    // it.
    if (error == std::errc::no_such_file_or_directory) return std::nullopt;
    return fail(std::string(kRemoveFailed));
  }
  // The holder and not the store inside it, so that `erase` removes both.
  return holder;
}

Result<void> erase(const std::string& detached) {
  std::error_code error;
  // A path that is already gone is no error here, so a repeated call succeeds.
  fs::remove_all(detached, error);
  if (error) return fail(std::string(kRemoveFailed));
  return {};
}

}  // namespace ombrel::data_stores

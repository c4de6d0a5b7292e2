// Persistent web-view data stores named by a 16-byte identifier (the bytes of a UUID). Each store
// is a web-engine data directory, `<application data directory>/webview-data-stores/<uuid>`, with
// the UUID in its lower-case hyphenated text form; a window definition's `dataStoreIdentifier`
// puts its web view there (ahead of a `dataDirectory`).
//
// Path building is pure (any thread). Listing and detaching run on the main thread, where the
// toolkit's web-engine state lives; erasing a detached store, which may take long, runs on any
// other. Failures carry the texts below.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/base/result.h"
#include "ombrel/platform/toolkit.h"

namespace ombrel::data_stores {

using Identifier = std::array<std::uint8_t, 16>;

inline constexpr std::string_view kRemoveFailed = "runtime error: failed to remove data store";
inline constexpr std::string_view kListFailed = "runtime error: failed to list data stores: {}";

// "00112233-4455-6677-8899-aabbccddeeff"; parse accepts exactly that form.
std::string to_text(const Identifier& id);
std::optional<Identifier> parse(std::string_view text);

// The folder of all stores of the application `app_identifier`, in its local data directory
// (the path commands' AppLocalData); fails with "unknown path" without a home directory.
[[nodiscard]] Result<std::string> root(std::string_view app_identifier);
std::string directory(const std::string& root, const Identifier& id);

// The stores under `root`, in name order; an absent root holds none. An entry that cannot be
// read (a dangling link, no permission) is no store: it is skipped with a warning in the log. A
// root that cannot be read fails with `kListFailed` and the system's reason.
[[nodiscard]] Result<std::vector<Identifier>> list(const std::string& root);

// Once the toolkit has let go of the store, moves it into a hidden folder of `root`, which the
// listing ignores, and returns that folder for `erase`; nothing when the store does not exist
// (it is gone already). Cheap whatever the store's size. Main thread.
[[nodiscard]] Result<std::optional<std::string>> detach(platform::Toolkit& toolkit,
                                                        const std::string& root,
                                                        const Identifier& id);
// Deletes a folder returned by `detach`. Any thread but the main one: it takes as long as the
// store is large.
[[nodiscard]] Result<void> erase(const std::string& detached);

}  // namespace ombrel::data_stores

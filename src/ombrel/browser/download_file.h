// Where a download lands: the name the page or the server suggested, cleaned down to one plain
// file name (no folder part, no "..", no control characters or line separators), inside the
// user's download folder and made unique there ("report.pdf", "report (1).pdf", ...) so that
// nothing is overwritten and nothing is written outside the folder. Any thread; failures are
// fixed texts.
#pragma once

#include <string>
#include <string_view>

#include "ombrel/base/result.h"

namespace ombrel::browser {

inline constexpr std::string_view kNoDownloadFile = "no file for the download";

// A plain file name from `suggested`; "download" when nothing usable is left.
std::string clean_file_name(std::string_view suggested);

// The name with " (n)" before its extension ("a.tar.gz" -> "a (n).tar.gz").
std::string numbered_name(std::string_view name, unsigned n);

// Creates the folder when missing, then an empty file under the first free name, so no other
// download takes the name in the meantime; returns its path. The download is written over it.
[[nodiscard]] Result<std::string> reserve_download_file(const std::string& folder,
                                                        std::string_view suggested);

}  // namespace ombrel::browser

// Which downloads a page may start: only those the user asked for, by an action in the page (a
// click, a key) that led to the download, and never from a frame of another site inside it. The
// toolkit backend tells what it knows of the navigation behind each download and refuses those
// this says no to. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ombrel/platform/browser_handler.h"

namespace ombrel::browser {

enum class DownloadVerdict { Allowed, NoUserAction, OtherSiteFrame };

inline constexpr std::string_view kDownloadWithoutUserAction =
    "A download that {} started without a user action was refused";
inline constexpr std::string_view kDownloadFromOtherSite =
    "A download that a frame of another site started inside {} was refused";

using platform::DownloadStart;

DownloadVerdict download_verdict(const DownloadStart& start);
// The line for standard error about a refused download.
std::string refusal_text(DownloadVerdict verdict, std::string_view page_url);

}  // namespace ombrel::browser
